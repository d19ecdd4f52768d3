#include "defcheckbox.h"

DefCheckBox::DefCheckBox(QWidget *parent) : QCheckBox(parent), default_checked(false) {}
