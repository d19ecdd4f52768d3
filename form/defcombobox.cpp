#include "defcombobox.h"

DefComboBox::DefComboBox(QWidget *parent) : QComboBox(parent), default_index(0) {}
