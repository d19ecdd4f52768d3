// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef FORM_DEFCHECKBOX_H
#define FORM_DEFCHECKBOX_H

#include <QCheckBox>

// A check box that remembers the state the form was built with.
class DefCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    explicit DefCheckBox(QWidget *parent = nullptr);

    bool default_checked;
};

#endif
