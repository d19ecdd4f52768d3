// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef FORM_DEFDOUBLESPINBOX_H
#define FORM_DEFDOUBLESPINBOX_H

#include <QDoubleSpinBox>

// The floating counterpart of DefSpinBox. The value is compared with the
// default exactly, without tolerance.
class DefDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit DefDoubleSpinBox(QWidget *parent = nullptr);

    // Records v as the default and starts following value changes with the
    // marker. Called once, after the form is built.
    void set_default(double v);

    double default_value;
    // True while the marker is part of the suffix.
    bool marked;
    // The suffix as it was before the marker was added.
    QString plain_suffix;

public slots:
    void check_default(double v);
};

#endif
