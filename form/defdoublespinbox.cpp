// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "defdoublespinbox.h"

#include "defaultmarker.h"

// Shows the default marker by value: set_default stores the default, connects check_default to
// later changes and calls it once for the value already there.
DefDoubleSpinBox::DefDoubleSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent), default_value(0.0), marked(false)
{
}

void DefDoubleSpinBox::set_default(double v)
{
    default_value = v;
    marked = false;
    connect(this, SIGNAL(valueChanged(double)), this, SLOT(check_default(double)));
    check_default(value());
}

void DefDoubleSpinBox::check_default(double v)
{
    mark_default(this, v == default_value, marked, plain_suffix);
}
