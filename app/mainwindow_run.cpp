#include "mainwindow.h"

// Running the generator comes with the window's behaviour; until then "Run"
// does nothing.

void MainWindow::run() {}

QStringList MainWindow::build_arguments()
{
    return QStringList();
}

void MainWindow::out() {}

void MainWindow::proc_status(QProcess::ProcessState state)
{
    Q_UNUSED(state);
}

void MainWindow::proc_error(QProcess::ProcessError error)
{
    Q_UNUSED(error);
}

void MainWindow::proc_finished(int exit_code, QProcess::ExitStatus exit_status)
{
    Q_UNUSED(exit_code);
    Q_UNUSED(exit_status);
}

void MainWindow::save_log() {}

void MainWindow::print_error(QString text)
{
    Q_UNUSED(text);
}
