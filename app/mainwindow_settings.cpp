// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "mainwindow.h"

#include "atomicwrite.h"
#include "defcheckbox.h"
#include "defcombobox.h"
#include "defdoublespinbox.h"
#include "defradiobutton.h"
#include "defspinbox.h"
#include "dialogs.h"
#include "settingsfile.h"
#include "tablespinbox.h"
#include "widgetwalk.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QRadioButton>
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
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        combo->setCurrentIndex(combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive));
    } else if (auto *table = qobject_cast<TableSpinBox *>(widget)) {
        // What the box's own valueFromText gives: the index showing the number.
        table->setValue(table->value_to_index.value(value.toInt(), 0));
    } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
        spin->setValue(value.toInt());
    } else if (auto *double_spin = qobject_cast<QDoubleSpinBox *>(widget)) {
        double_spin->setValue(QLocale::c().toDouble(value));
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        button->setChecked(value.toInt() != 0);
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        const QValidator *validator = edit->validator();
        if (!validator) {
            edit->setText(line.verbatim);
            return;
        }
        QString text = value;
        int pos = int(text.size());
        if (validator->validate(text, pos) != QValidator::Invalid)
            edit->setText(value);
    } else if (auto *list = qobject_cast<QListWidget *>(widget)) {
        if (!line.verbatim.isEmpty() && !line.verbatim.startsWith(QLatin1Char('-')))
            list->addItem(line.verbatim);
    }
}

void reset_widget(QWidget *widget)
{
    if (auto *def_combo = qobject_cast<DefComboBox *>(widget))
        def_combo->setCurrentIndex(def_combo->default_index);
    else if (auto *def_spin = qobject_cast<DefSpinBox *>(widget))
        def_spin->setValue(def_spin->default_value);
    else if (auto *def_double = qobject_cast<DefDoubleSpinBox *>(widget))
        def_double->setValue(def_double->default_value);
    else if (auto *def_check = qobject_cast<DefCheckBox *>(widget))
        def_check->setChecked(def_check->default_checked);
    else if (auto *def_radio = qobject_cast<DefRadioButton *>(widget))
        def_radio->setChecked(def_radio->default_checked);
    else if (auto *combo = qobject_cast<QComboBox *>(widget))
        combo->setCurrentIndex(0);
    else if (auto *spin = qobject_cast<QSpinBox *>(widget))
        spin->setValue(spin->minimum());
    else if (auto *double_spin = qobject_cast<QDoubleSpinBox *>(widget))
        double_spin->setValue(double_spin->minimum());
    else if (auto *check = qobject_cast<QCheckBox *>(widget))
        check->setChecked(false);
    else if (auto *line = qobject_cast<QLineEdit *>(widget))
        line->clear();
    else if (auto *list = qobject_cast<QListWidget *>(widget))
        list->clear();
    else if (auto *radio = qobject_cast<QRadioButton *>(widget))
        radio->setChecked(false);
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
        reset_widget(widget);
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
