// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "defcheckbox.h"

DefCheckBox::DefCheckBox(QWidget *parent) : QCheckBox(parent), default_checked(false) {}
