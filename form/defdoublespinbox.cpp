#include "defdoublespinbox.h"

namespace
{
const char marker[] = " (def)";
}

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
