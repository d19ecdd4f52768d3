#include "mainwindow.h"

// Option collection comes with the window's behaviour; until then the form
// gives no options.

QString MainWindow::option_name(QWidget *widget)
{
    Q_UNUSED(widget);
    return QString();
}

QStringList MainWindow::collect_options(bool for_settings)
{
    Q_UNUSED(for_settings);
    return QStringList();
}
