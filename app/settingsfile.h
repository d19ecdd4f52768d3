#ifndef APP_SETTINGSFILE_H
#define APP_SETTINGSFILE_H

#include <QString>
#include <QStringList>

#include <optional>

// One understood line of a settings file.
struct SettingsLine {
    // The name with every character other than a letter, digit or "_"
    // turned into "_", ready to be prefixed with "flg_" or "ctrl_".
    QString widget_name;
    // Trimmed, inner runs of whitespace reduced to one blank.
    QString value;
};

// Reads one line; nothing when the line does not start with a name
// (optional whitespace, then letters, digits, "_" or "-"). A name without
// whitespace after it takes the whole line as its value.
std::optional<SettingsLine> parse_settings_line(const QString &line);

// The lines of a settings text, blank lines dropped.
QStringList settings_lines(const QString &text);

// The text of a settings file: the entries joined by "\n", no line break
// after the last one.
QString settings_text(const QStringList &entries);

#endif
