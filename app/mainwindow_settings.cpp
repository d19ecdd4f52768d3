// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "mainwindow.h"

#include "atomicwrite.h"
#include "dialogs.h"
#include "formwidget.h"
#include "settingsfile.h"
#include "widgetwalk.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTextStream>

namespace
{

QString settings_filter()
{
    return MainWindow::tr("Bootkiln settings (*.bootkiln);;All files (*)");
}

// The form in settings form, written so that a failure leaves the file that
// was there intact.
bool write_settings_file(MainWindow *window, const QString &path, QString *error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    window->write_settings(&buffer);
    buffer.close();
    return write_file_atomically(path, bytes, error);
}

// Applies a value read from a settings file the way the field would take
// it. A line edit takes only what its validator would let the user type,
// and the file list takes no name that would read as an option, so a file
// can never put more into the generator's arguments than the form allows.
// Free-text fields (no validator) and file names take the value exactly as
// written, so that saving and opening gives back the same text.
void apply_value(QWidget *widget, const SettingsLine &line)
{
    const QString &value = line.value;
    switch (field_kind(widget)) {
    case FieldKind::choice: {
        auto *combo = static_cast<QComboBox *>(widget);
        combo->setCurrentIndex(combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive));
        break;
    }
    case FieldKind::number:
        show_number(static_cast<QSpinBox *>(widget), value.toInt());
        break;
    case FieldKind::real:
        static_cast<QDoubleSpinBox *>(widget)->setValue(QLocale::c().toDouble(value));
        break;
    case FieldKind::button:
        static_cast<QAbstractButton *>(widget)->setChecked(value.toInt() != 0);
        break;
    case FieldKind::text: {
        auto *edit = static_cast<QLineEdit *>(widget);
        const QValidator *validator = edit->validator();
        if (!validator) {
            edit->setText(line.verbatim);
            break;
        }
        QString text = value;
        int pos = int(text.size());
        if (validator->validate(text, pos) != QValidator::Invalid)
            edit->setText(value);
        break;
    }
    case FieldKind::file_list:
        if (!line.verbatim.isEmpty() && !line.verbatim.startsWith(QLatin1Char('-')))
            static_cast<QListWidget *>(widget)->addItem(line.verbatim);
        break;
    case FieldKind::other:
        break;
    }
}

} // namespace

void MainWindow::write_settings(QIODevice *device)
{
    QTextStream stream(device);
    stream.setEncoding(QStringConverter::System);
    stream << settings_text(collect_options(true));
}

void MainWindow::save_settings(QString path)
{
    QString ignored;
    write_settings_file(this, path, &ignored);
}

QList<MainWindow::Setting> MainWindow::known_settings(const QString &text) const
{
    QList<Setting> settings;
    for (const QString &line : settings_lines(text)) {
        std::optional<SettingsLine> parsed = parse_settings_line(line);
        if (!parsed)
            continue;
        QWidget *widget = findChild<QWidget *>(QStringLiteral("flg_") + parsed->widget_name);
        if (!widget)
            widget = findChild<QWidget *>(QStringLiteral("ctrl_") + parsed->widget_name);
        if (widget)
            settings.append({widget, *parsed});
    }
    return settings;
}

bool MainWindow::read_settings(QIODevice *device, QString *error)
{
    const QByteArray bytes = device->read(max_settings_bytes + 1);
    QString problem = settings_bytes_problem(bytes);
    QList<Setting> settings;
    if (problem.isEmpty()) {
        QStringDecoder decode(QStringConverter::System);
        settings = known_settings(decode(bytes));
        if (settings.isEmpty())
            problem = tr("no line in it is a setting of this form");
    }
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }

    memcfg.active = false;
    reset_to_defaults();
    for (const Setting &setting : settings)
        apply_value(setting.widget, setting.line);
    memcfg.active = true;
    memcfg.recompute(false);
    return true;
}

bool MainWindow::load_settings(QString path, QString *error)
{
    // Checked before opening: a pipe would block the open, a device would
    // never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        if (error)
            *error = tr("not a regular file");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return read_settings(&file, error);
}

void MainWindow::reset_to_defaults()
{
    static const QRegularExpression options(QStringLiteral("^(flg|ctrl)_(.*)"));
    for (QWidget *widget : option_widgets_in_order(this, options))
        reset_field(widget);
    memcfg.recompute(true);
    update_ui();
}

void MainWindow::save()
{
    const QString path =
        dialogs::save_file_name(this, settings_filter(), QStringLiteral("bootkiln"));
    if (path.isEmpty())
        return;
    QString error;
    if (!write_settings_file(this, path, &error)) {
        dialogs::warning(this, tr("Application"),
                         tr("Cannot write file %1:\n%2.").arg(path, error));
        return;
    }
    show_settings_file(path);
    statusBar()->showMessage(tr("File saved"), 2000);
}

void MainWindow::show_settings_file(const QString &path)
{
    setWindowTitle(tr("%1 - Boot Kiln 2").arg(QFileInfo(path).fileName()));
}

void MainWindow::open()
{
    const QString path = dialogs::open_file_name(this, settings_filter());
    if (path.isEmpty())
        return;
    QString error;
    if (!load_settings(path, &error)) {
        dialogs::warning(this, tr("Application"), tr("Cannot read file %1:\n%2.").arg(path, error));
        return;
    }
    show_settings_file(path);
}

void MainWindow::clear_ui()
{
    if (dialogs::confirm(this, tr("bootkiln"),
                         tr("This will reset all current settings to their default values\n\n"
                            "Are you sure you want to continue?")))
        reset_to_defaults();
}
