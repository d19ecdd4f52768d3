#include "defradiobutton.h"

DefRadioButton::DefRadioButton(QWidget *parent) : QRadioButton(parent), default_checked(false) {}
