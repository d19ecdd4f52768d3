// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "defradiobutton.h"

DefRadioButton::DefRadioButton(QWidget *parent) : QRadioButton(parent), default_checked(false) {}
