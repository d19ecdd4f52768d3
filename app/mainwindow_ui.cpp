#include "mainwindow.h"

// The enabling rules and the input file list come with the window's
// behaviour; until then every widget stays enabled and the list empty.

void MainWindow::update_ui() {}

void MainWindow::add() {}

void MainWindow::remove() {}
