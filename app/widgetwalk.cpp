// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "widgetwalk.h"

#include "arguments.h"

#include <QRegularExpression>
#include <QStackedWidget>
#include <QWidget>

namespace
{

// The children of node in creation order, except that the pages of a
// stacked widget come together, in index order, where the first one was.
QObjectList ordered_children(QObject *node)
{
    auto *stack = qobject_cast<QStackedWidget *>(node);
    // Only stacked widgets reorder their children by raising pages; other nodes keep their child
    // list as it is.
    if (!stack)
        return node->children();

    QObjectList ordered;
    bool pages_placed = false;
    for (QObject *child : node->children()) {
        auto *page = qobject_cast<QWidget *>(child);
        // Children that are not pages, such as the stack's layout, stay where they are.
        if (!page || stack->indexOf(page) < 0) {
            ordered.append(child);
        } else if (!pages_placed) {
            // The first page met brings in all pages and later ones are skipped, so none appears
            // twice: layout, C, A, B becomes layout, A, B, C.
            for (int i = 0; i < stack->count(); ++i)
                ordered.append(stack->widget(i));
            pages_placed = true;
        }
    }
    return ordered;
}

// Descends into every child, matching or not, since an unnamed container can hold matching
// widgets. The starting node itself is not tested.
void walk(QObject *node, const QRegularExpression &pattern, QList<QWidget *> *found)
{
    for (QObject *child : ordered_children(node)) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && pattern.match(widget->objectName()).hasMatch())
            found->append(widget);
        walk(child, pattern, found);
    }
}

} // namespace

QList<QWidget *> widgets_in_order(QWidget *root, const QRegularExpression &pattern)
{
    QList<QWidget *> found;
    walk(root, pattern, &found);
    return found;
}

QList<QWidget *> option_widgets_in_order(QWidget *root, const QRegularExpression &pattern)
{
    const QStringList &later = later_option_widgets();
    QList<QWidget *> ordered;
    for (QWidget *widget : widgets_in_order(root, pattern)) {
        if (!later.contains(widget->objectName()))
            ordered << widget;
    }
    // The list's order decides here, not the widgets' places in the form. A name the form does not
    // have is passed over.
    for (const QString &name : later) {
        QWidget *widget = root->findChild<QWidget *>(name);
        if (widget && pattern.match(name).hasMatch())
            ordered << widget;
    }
    return ordered;
}
