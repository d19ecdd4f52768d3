// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_WINDOWGROWTH_H
#define APP_WINDOWGROWTH_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include "growth.h"

class QWidget;

// Lets a window of absolutely placed widgets grow: the window cannot be
// made smaller than it is when this is made, and whenever it is larger,
// each widget given here takes the geometry grown() gives its drawn one.
// A child of the window; it watches the window's central widget, whose
// resizing follows the window's.
class WindowGrowth : public QObject
{
public:
    explicit WindowGrowth(QWidget *window);

    // The widget follows the window as `growth` says, from the geometry it
    // has now.
    void add(QWidget *widget, Growth growth);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    struct Follower {
        QPointer<QWidget> widget;
        QRect drawn;
        Growth growth;
    };
    QWidget *window;
    QSize drawn_size;
    QList<Follower> followers;
};

#endif
