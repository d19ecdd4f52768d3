// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "mainwindow.h"

#include "defcheckbox.h"
#include "defcombobox.h"
#include "defdoublespinbox.h"
#include "defradiobutton.h"
#include "defspinbox.h"
#include "arguments.h"
#include "widgetwalk.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSpinBox>

namespace
{

// The register words are never empty after a reset (the calculator fills
// them), so a settings file records an emptied one as the name alone;
// otherwise opening the file would bring back a computed word.
bool is_register_word(const QWidget *widget)
{
    static const QRegularExpression words(
        QStringLiteral("^flg_(memcfg[123]|ddrspa_cfg1|ddr2spa_cfg[13])$"));
    return words.match(widget->objectName()).hasMatch();
}

} // namespace

QString MainWindow::option_name(QWidget *widget)
{
    return option_name_for(widget->objectName());
}

namespace
{

// A button's state as its default, for the widgets a settings file names
// only when they differ from it.
bool at_default(const QAbstractButton *button)
{
    if (const auto *def_radio = qobject_cast<const DefRadioButton *>(button))
        return button->isChecked() == def_radio->default_checked;
    if (const auto *def_check = qobject_cast<const DefCheckBox *>(button))
        return button->isChecked() == def_check->default_checked;
    return !button->isChecked();
}

} // namespace

QStringList MainWindow::collect_options(bool for_settings)
{
    static const QRegularExpression command_line(QStringLiteral("^flg_(.*)"));
    static const QRegularExpression settings(QStringLiteral("^(flg|ctrl)_(.*)"));
    const QRegularExpression &pattern = for_settings ? settings : command_line;

    QStringList entries;
    for (QWidget *widget : option_widgets_in_order(this, pattern)) {
        if (!widget->isEnabled())
            continue;
        const QString name = option_name(widget);
        const QString named = name + QLatin1Char(' ');
        const bool later = later_option_widgets().contains(widget->objectName());
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            if (for_settings && !(later && at_default(button)))
                entries << named + (button->isChecked() ? QLatin1Char('1') : QLatin1Char('0'));
            else if (!for_settings && button->isChecked())
                entries << name;
        } else if (auto *def_combo = qobject_cast<DefComboBox *>(widget)) {
            if (def_combo->currentIndex() != def_combo->default_index)
                entries << named + def_combo->currentText();
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            if (combo->currentIndex() != 0)
                entries << named + combo->currentText();
        } else if (auto *def_spin = qobject_cast<DefSpinBox *>(widget)) {
            if (def_spin->value() != def_spin->default_value)
                entries << named + def_spin->cleanText();
        } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
            if (spin->value() != spin->minimum())
                entries << named + spin->cleanText();
        } else if (auto *def_double = qobject_cast<DefDoubleSpinBox *>(widget)) {
            if (def_double->value() != def_double->default_value)
                entries << named + def_double->cleanText();
        } else if (auto *double_spin = qobject_cast<QDoubleSpinBox *>(widget)) {
            if (double_spin->value() != double_spin->minimum())
                entries << named + double_spin->cleanText();
        } else if (auto *line = qobject_cast<QLineEdit *>(widget)) {
            if (!line->text().isEmpty() || (for_settings && is_register_word(widget)))
                entries << named + line->text();
        } else if (auto *list = qobject_cast<QListWidget *>(widget)) {
            for (int row = 0; row < list->count(); ++row)
                entries << named + list->item(row)->text();
        }
    }
    return entries;
}
