#include "mainwindow.h"

// Settings files come with the window's behaviour; until then nothing is
// read or written.

void MainWindow::write_settings(QIODevice *device)
{
    Q_UNUSED(device);
}

void MainWindow::save_settings(QString path)
{
    Q_UNUSED(path);
}

void MainWindow::read_settings(QIODevice *device)
{
    Q_UNUSED(device);
}

void MainWindow::load_settings(QString path)
{
    Q_UNUSED(path);
}

void MainWindow::reset_to_defaults() {}

void MainWindow::save() {}

void MainWindow::open() {}

void MainWindow::clear_ui() {}
