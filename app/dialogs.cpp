#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace dialogs
{

std::function<QString(QWidget *, const QString &)> save_file_name = [](QWidget *parent,
                                                                       const QString &filter) {
    return QFileDialog::getSaveFileName(parent, QString(), QString(), filter);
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

std::function<bool(QWidget *, const QString &, const QString &)> confirm =
    [](QWidget *parent, const QString &title, const QString &text) {
        return QMessageBox::warning(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::Yes) == QMessageBox::Yes;
    };

} // namespace dialogs
