// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef FORM_DEFCOMBOBOX_H
#define FORM_DEFCOMBOBOX_H

#include <QComboBox>

// A combo box that remembers the item index the form was built with.
class DefComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit DefComboBox(QWidget *parent = nullptr);

    int default_index;
};

#endif
