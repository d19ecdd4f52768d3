// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_DIALOGS_H
#define APP_DIALOGS_H

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The window's modal questions. Each hook starts as the Qt dialog the user
// sees; tests replace a hook to answer without a person at the screen.
namespace dialogs
{

// Qt's save-file dialog: the chosen name, or empty when cancelled. A name
// typed without a suffix gets default_suffix (when not empty) before the
// dialog asks whether to replace an existing file.
extern std::function<QString(QWidget *parent, const QString &filter,
                             const QString &default_suffix)>
    save_file_name;
// Qt's open-file dialog: the chosen name, or empty when cancelled.
extern std::function<QString(QWidget *parent, const QString &filter)> open_file_name;
// Qt's open-files dialog: the chosen names, none when cancelled.
extern std::function<QStringList(QWidget *parent, const QString &caption, const QString &filter)>
    open_file_names;
// A warning box with an OK button.
extern std::function<void(QWidget *parent, const QString &title, const QString &text)> warning;
// An information box with an OK button and the window's icon.
extern std::function<void(QWidget *parent, const QString &title, const QString &text)> about;
// A warning box with Yes and No, Yes the default: true for Yes.
extern std::function<bool(QWidget *parent, const QString &title, const QString &text)> confirm;

} // namespace dialogs

#endif
