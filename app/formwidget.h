// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_FORMWIDGET_H
#define APP_FORMWIDGET_H

#include <QObject>
#include <QString>

// The window's descendant of that object name and class. The form is fixed,
// so a missing widget is a programming error.
template <typename T> T *find_widget(const QObject *window, const char *name)
{
    T *widget = window->findChild<T *>(QLatin1String(name));
    Q_ASSERT_X(widget, "find_widget", name);
    return widget;
}

#endif
