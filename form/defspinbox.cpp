#include "defspinbox.h"

namespace
{
const char marker[] = " (def)";
}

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
    if (v == default_value) {
        if (!marked) {
            plain_suffix = suffix();
            setSuffix(plain_suffix + QLatin1String(marker));
            marked = true;
        }
    } else if (marked) {
        setSuffix(plain_suffix);
        marked = false;
    }
}
