// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "mainwindow.h"

#include "arguments.h"
#include "formwidget.h"
#include "widgetwalk.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QRegularExpression>

namespace
{

// The register words are never empty after a reset (the calculator fills
// them), so a settings file records an emptied one as the name alone;
// otherwise opening the file would bring back a computed word.
bool is_register_word(const QWidget *widget)
{
    // Built once, on the first call, and reused. The anchors make the whole object name match:
    // flg_memcfg1 to flg_memcfg3 do, flg_memc does not.
    static const QRegularExpression words(
        QStringLiteral("^flg_(memcfg[123]|ddrspa_cfg1|ddr2spa_cfg[13])$"));
    return words.match(widget->objectName()).hasMatch();
}

} // namespace

QString MainWindow::option_name(QWidget *widget)
{
    return option_name_for(widget->objectName());
}

QStringList MainWindow::collect_options(bool for_settings)
{
    static const QRegularExpression command_line(QStringLiteral("^flg_(.*)"));
    static const QRegularExpression settings(QStringLiteral("^(flg|ctrl)_(.*)"));
    const QRegularExpression &pattern = for_settings ? settings : command_line;

    QStringList entries;
    for (QWidget *widget : option_widgets_in_order(this, pattern)) {
        // A disabled field gives no entry in either mode, even when its value differs from the
        // default.
        if (!widget->isEnabled())
            continue;
        const QString name = option_name(widget);
        // For value fields an entry is one string, name, blank, value; a button on the command
        // line is the bare name.
        const QString named = name + QLatin1Char(' ');
        switch (field_kind(widget)) {
        case FieldKind::button: {
            const bool checked = static_cast<QAbstractButton *>(widget)->isChecked();
            // A button in later_option_widgets() is written to a settings file only when it
            // differs from its default. Reading resets the form first, so the missing line still
            // gives the right state.
            const bool later = later_option_widgets().contains(widget->objectName());
            if (for_settings && !(later && field_at_default(widget)))
                entries << named + (checked ? QLatin1Char('1') : QLatin1Char('0'));
            else if (!for_settings && checked)
                entries << name;
            break;
        }
        case FieldKind::file_list: {
            // Each row becomes its own entry under the same name, so two files give two entries in
            // list order and an empty list gives none.
            const auto *list = static_cast<QListWidget *>(widget);
            for (int row = 0; row < list->count(); ++row)
                entries << named + list->item(row)->text();
            break;
        }
        case FieldKind::text:
            if (!field_at_default(widget) || (for_settings && is_register_word(widget)))
                entries << named + field_text(widget);
            break;
        case FieldKind::choice:
        case FieldKind::number:
        case FieldKind::real:
            if (!field_at_default(widget))
                entries << named + field_text(widget);
            break;
        case FieldKind::other:
            break;
        }
    }
    return entries;
}
