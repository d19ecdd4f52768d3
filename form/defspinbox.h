// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef FORM_DEFSPINBOX_H
#define FORM_DEFSPINBOX_H

#include <QSpinBox>

// An integer spin box that remembers the value the form was built with and
// appends " (def)" to its suffix while it holds that value.
class DefSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit DefSpinBox(QWidget *parent = nullptr);

    // Records v as the default and starts following value changes with the
    // marker. Called once, after the form is built.
    void set_default(int v);

    int default_value;
    // True while the marker is part of the suffix.
    bool marked;
    // The suffix as it was before the marker was added.
    QString plain_suffix;

public slots:
    void check_default(int v);
};

#endif
