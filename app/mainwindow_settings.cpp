// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "mainwindow.h"

#include "atomicwrite.h"
#include "cslvalidator.h"
#include "dialogs.h"
#include "formwidget.h"
#include "settingsfile.h"
#include "tablespinbox.h"
#include "widgetwalk.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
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

// Whether an address or register field's text holds whole numbers: every
// element of a list (or the one value) has a digit after its "0x", and a
// list has an element at all ("0x" and ",," are what a user types on the
// way to a number, not a value to send).
bool whole_numbers(const QString &text, bool list)
{
    static const QRegularExpression number(QStringLiteral("^(0?[xX])?[0-9A-Fa-f]+$"));
    const QStringList parts =
        list ? text.split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList{text};
    if (parts.isEmpty())
        return false;
    for (const QString &part : parts) {
        if (!number.match(part).hasMatch())
            return false;
    }
    return true;
}

// Why a line edit's validator would not give the text as typed, or empty.
QString text_problem(const QValidator *validator, const QString &value)
{
    QString text = value;
    int pos = int(text.size());
    const QValidator::State state = validator->validate(text, pos);
    if (state == QValidator::Invalid)
        return MainWindow::tr("'%1' is not a value it takes; it keeps its own").arg(value);
    if (state == QValidator::Intermediate ||
        (!value.isEmpty() && !whole_numbers(value, dynamic_cast<const CslValidator *>(validator))))
        return MainWindow::tr("'%1' is incomplete").arg(value);
    return QString();
}

// Applies a value read from a settings file the way the field would take
// it. A line edit takes only what its validator would let the user type,
// and the file list takes no name that would read as an option, so a file
// can never put more into the generator's arguments than the form allows.
// Free-text fields (no validator) and file names take the value exactly as
// written, so that saving and opening gives back the same text. Returns,
// when the field's own rule would not give the value, why: the conversion
// is made all the same, and Run refuses it until the field changes.
QString apply_value(QWidget *widget, const SettingsLine &line)
{
    const QString &value = line.value;
    bool ok = true;
    switch (field_kind(widget)) {
    case FieldKind::choice: {
        auto *combo = static_cast<QComboBox *>(widget);
        combo->setCurrentIndex(combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive));
        if (combo->currentIndex() < 0)
            return MainWindow::tr("'%1' is not one of its entries").arg(value);
        break;
    }
    case FieldKind::number: {
        const int number = value.toInt(&ok);
        show_number(static_cast<QSpinBox *>(widget), number);
        const auto *table = qobject_cast<const TableSpinBox *>(widget);
        if (table && (!ok || !table->value_to_index.contains(number)))
            return MainWindow::tr("'%1' is not one of its values").arg(value);
        break;
    }
    case FieldKind::real:
        static_cast<QDoubleSpinBox *>(widget)->setValue(QLocale::c().toDouble(value, &ok));
        break;
    case FieldKind::button:
        static_cast<QAbstractButton *>(widget)->setChecked(value.toInt(&ok) != 0);
        if (!ok)
            return MainWindow::tr("'%1' is not 0 or 1").arg(value);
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
        return text_problem(validator, value);
    }
    case FieldKind::file_list:
        if (!line.verbatim.isEmpty() && !line.verbatim.startsWith(QLatin1Char('-')))
            static_cast<QListWidget *>(widget)->addItem(line.verbatim);
        break;
    case FieldKind::other:
        break;
    }
    return ok ? QString() : MainWindow::tr("'%1' is not a number").arg(value);
}

// What a field holds, to tell whether the user has changed it since.
QString field_state(QWidget *widget)
{
    if (field_kind(widget) == FieldKind::button)
        return static_cast<QAbstractButton *>(widget)->isChecked() ? QStringLiteral("1")
                                                                   : QStringLiteral("0");
    if (field_kind(widget) == FieldKind::choice)
        return QString::number(static_cast<QComboBox *>(widget)->currentIndex());
    return field_text(widget);
}

// The field as the form names it: its label's text, else its option.
QString field_name(const QWidget *window, QWidget *widget, const QString &option)
{
    QString name;
    if (auto *label = window->findChild<QLabel *>(QStringLiteral("lbl_") + option))
        name = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        name = button->text();
    name = name.remove(QLatin1Char('&')).trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.isEmpty() ? QLatin1Char('-') + option
                          : QStringLiteral("%1 (-%2)").arg(name, option);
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
    for (const Setting &setting : settings) {
        const QString why = apply_value(setting.widget, setting.line);
        if (why.isEmpty())
            continue;
        file_value_problems.append(
            {setting.widget, field_state(setting.widget),
             tr("Settings file line \"%1 %2\": %3: %4; change the field before Run")
                 .arg(option_name(setting.widget), setting.line.value,
                      field_name(this, setting.widget, setting.line.widget_name), why)});
    }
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

QStringList MainWindow::standing_file_value_problems() const
{
    QStringList standing;
    for (const FileValueProblem &p : file_value_problems) {
        if (p.widget && p.widget->isEnabled() && field_state(p.widget) == p.state)
            standing << p.text;
    }
    return standing;
}

void MainWindow::reset_to_defaults()
{
    file_value_problems.clear();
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
