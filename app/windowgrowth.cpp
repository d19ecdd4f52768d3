// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "windowgrowth.h"

#include <QEvent>
#include <QMainWindow>
#include <QWidget>

// The window must already have its drawn size, and a main window its central widget, when this
// runs: both are read once, here.
WindowGrowth::WindowGrowth(QWidget *grown_window)
    : QObject(grown_window), window(grown_window), drawn_size(grown_window->size())
{
    window->setMinimumSize(drawn_size);
    QWidget *watched = window;
    auto *main_window = qobject_cast<QMainWindow *>(window);
    if (main_window && main_window->centralWidget())
        watched = main_window->centralWidget();
    watched->installEventFilter(this);
}

void WindowGrowth::add(QWidget *widget, Growth growth)
{
    // The present geometry is kept as the drawn one, so add widgets while the window still has its
    // drawn size.
    followers.append({widget, widget->geometry(), growth});
    follow();
}

bool WindowGrowth::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        follow();
    // The event is only observed and goes on to the widget.
    return QObject::eventFilter(watched, event);
}

void WindowGrowth::follow()
{
    // Measured from the drawn size each time, so rounding never adds up: 800x600 grown to 900x650
    // gives 100x50.
    const QSize extra = window->size() - drawn_size;
    for (const Follower &f : followers) {
        // The QPointer turns null when its widget is destroyed.
        if (f.widget)
            f.widget->setGeometry(grown(f.drawn, f.growth, extra));
    }
}
