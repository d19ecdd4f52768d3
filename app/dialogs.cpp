// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace dialogs
{

// Defines the window's modal dialogs as replaceable function objects that start out as Qt's own
// dialogs. Callers go through these variables, so assigning another function changes the answer
// for later calls throughout the program. Each default blocks until the user has closed the
// dialog.
std::function<QString(QWidget *, const QString &, const QString &)> save_file_name =
    [](QWidget *parent, const QString &filter, const QString &default_suffix) {
        // Built by hand because QFileDialog::getSaveFileName has no parameter for a default
        // suffix.
        QFileDialog dialog(parent, QString(), QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(default_suffix);
        // exec() has to run first, as the selection counts only once the dialog was accepted.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };

std::function<QString(QWidget *, const QString &)> open_file_name = [](QWidget *parent,
                                                                       const QString &filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
};

std::function<QStringList(QWidget *, const QString &, const QString &)> open_file_names =
    [](QWidget *parent, const QString &caption, const QString &filter) {
        return QFileDialog::getOpenFileNames(parent, caption, QString(), filter);
    };

std::function<void(QWidget *, const QString &, const QString &)> warning =
    [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox::warning(parent, title, text);
    };

std::function<void(QWidget *, const QString &, const QString &)> about =
    [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox::about(parent, title, text);
    };

std::function<bool(QWidget *, const QString &, const QString &)> confirm =
    [](QWidget *parent, const QString &title, const QString &text) {
        // Closing the box with Escape counts as No and gives false, while Enter takes the default,
        // Yes.
        return QMessageBox::warning(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::Yes) == QMessageBox::Yes;
    };

} // namespace dialogs
