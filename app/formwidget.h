// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_FORMWIDGET_H
#define APP_FORMWIDGET_H

#include <QObject>
#include <QString>

class QSpinBox;
class QWidget;

// The window's descendant of that object name and class. The form is fixed,
// so a missing widget is a programming error.
template <typename T> T *find_widget(const QObject *window, const char *name)
{
    T *widget = window->findChild<T *>(QLatin1String(name));
    Q_ASSERT_X(widget, "find_widget", name);
    return widget;
}

// What an option widget of the form holds, whatever its class: the one
// place that knows the widget classes, for collection, settings files and
// resets alike.
enum class FieldKind {
    button,    // a check box or radio button: on or off
    choice,    // a combo box: one of its items
    number,    // a spin box: an integer, or a table's number (TableSpinBox)
    real,      // a spin box with decimals
    text,      // a line edit
    file_list, // the input file list
    other,     // nothing an option is made of
};

FieldKind field_kind(const QWidget *widget);

// Whether the widget holds its default: the one a default-aware widget
// recorded, otherwise off, the first item, the minimum or no text.
bool field_at_default(const QWidget *widget);

// The value an option entry gives: a choice's item text, a number box's
// clean text (a table box's number, not its index), a line edit's text;
// empty for buttons and the file list.
QString field_text(const QWidget *widget);

// Puts the widget back to its default (field_at_default).
void reset_field(QWidget *widget);

// Makes a default-aware widget's present state its default; other widgets
// are left alone.
void record_field_default(QWidget *widget);

// Sets the box to show the number a settings file names: a table box to
// the index that shows it (0 when none does), any other box to the number.
void show_number(QSpinBox *box, int number);

#endif
