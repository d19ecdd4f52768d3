// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_TESTS_MAINWINDOWPROBE_H
#define APP_TESTS_MAINWINDOWPROBE_H

#include <QByteArray>
#include <QTemporaryDir>
#include <QWidget>

#include "mainwindow.h"

// Gives tests the window's members, which the window keeps private.
class MainWindowProbe
{
public:
    static Ui::MainWindow *ui(MainWindow *window) { return window->ui; }
    static QProcess &process(MainWindow *window) { return window->process; }
    static CMemcfg &memcfg(MainWindow *window) { return window->memcfg; }
};

// Points HOME at an empty folder for the life of the object, so that a
// window's home settings file never touches the user's own.
class ScratchHome
{
public:
    ScratchHome() : saved(qgetenv("HOME")) { qputenv("HOME", dir.path().toLocal8Bit()); }
    ~ScratchHome() { qputenv("HOME", saved); }
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
    QByteArray saved;
};

// The form widget of that name, or a null pointer.
template <typename T = QWidget> T *form(QWidget *window, const QString &name)
{
    return window->findChild<T *>(name);
}

#endif
