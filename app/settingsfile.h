// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_SETTINGSFILE_H
#define APP_SETTINGSFILE_H

#include <QString>
#include <QStringList>

#include <optional>

class QByteArray;

// One understood line of a settings file.
struct SettingsLine {
    // The name with every character other than a letter, digit or "_"
    // turned into "_", ready to be prefixed with "flg_" or "ctrl_".
    QString widget_name;
    // Trimmed, inner runs of whitespace reduced to one blank.
    QString value;
    // The rest of the line after the name and the one whitespace character
    // that separates them, exactly as written: the writer puts one blank
    // between name and value, so a free text (a file name with two blanks
    // in a row, say) reads back as it was saved.
    QString verbatim;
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

// A settings file is a few kilobytes; nothing larger is read.
constexpr qint64 max_settings_bytes = 1024 * 1024;

// Why bytes cannot be a settings file, or empty when they can: a settings
// file is text, so a zero byte or a control character other than tab,
// line feed and carriage return means some other kind of file.
QString settings_bytes_problem(const QByteArray &bytes);

#endif
