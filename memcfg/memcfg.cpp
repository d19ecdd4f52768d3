#include "memcfg.h"

CMemcfg::CMemcfg(QObject *parent, bool connect_now) : QObject(parent), active(false)
{
    if (connect_now)
        connect_widgets();
}

CMemcfg::~CMemcfg() = default;

void CMemcfg::connect_widgets()
{
    active = true;
}

void CMemcfg::recompute(bool)
{
}

void CMemcfg::update(QString)
{
    if (active)
        recompute(false);
}

void CMemcfg::update(int)
{
    if (active)
        recompute(false);
}

void CMemcfg::update(double)
{
    if (active)
        recompute(false);
}
