// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "defcombobox.h"

DefComboBox::DefComboBox(QWidget *parent) : QComboBox(parent), default_index(0) {}
