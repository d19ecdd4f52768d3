// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_WIDGETWALK_H
#define APP_WIDGETWALK_H

#include <QList>

class QRegularExpression;
class QWidget;

// The descendants of root whose object name the pattern matches (anywhere in
// the name), in widget order: depth-first, a parent before its children,
// children in creation order, and the pages of a tab widget (any stacked
// widget) in tab order, whichever page is current. Qt's own findChildren
// cannot be used for this: showing a page raises it, which moves it to the
// end of its parent's child list.
QList<QWidget *> widgets_in_order(QWidget *root, const QRegularExpression &pattern);

// The option widgets of the form that the pattern matches, in the order
// collection and settings files use: widget order, except that the widgets
// the form gained later (later_option_widgets()) come after all the others,
// in that list's order.
QList<QWidget *> option_widgets_in_order(QWidget *root, const QRegularExpression &pattern);

#endif
