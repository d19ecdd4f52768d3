// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef FORM_DEFRADIOBUTTON_H
#define FORM_DEFRADIOBUTTON_H

#include <QRadioButton>

// A radio button that remembers the state the form was built with.
class DefRadioButton : public QRadioButton
{
    Q_OBJECT

public:
    explicit DefRadioButton(QWidget *parent = nullptr);

    bool default_checked;
};

#endif
