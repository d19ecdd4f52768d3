// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "defspinbox.h"

#include "defaultmarker.h"

// No marker appears before set_default, which stores the default, connects check_default to value
// changes and runs it once for the current value.
DefSpinBox::DefSpinBox(QWidget *parent) : QSpinBox(parent), default_value(0), marked(false) {}

void DefSpinBox::set_default(int v)
{
    default_value = v;
    marked = false;
    connect(this, SIGNAL(valueChanged(int)), this, SLOT(check_default(int)));
    check_default(value());
}

void DefSpinBox::check_default(int v)
{
    mark_default(this, v == default_value, marked, plain_suffix);
}
