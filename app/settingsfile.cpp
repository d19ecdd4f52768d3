// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "settingsfile.h"

#include <QByteArray>
#include <QRegularExpression>

// Turns the text of a settings file into named values and back, and turns away bytes that are not
// text. A caller checks the raw bytes first, then decodes them, splits them into lines and parses
// each one.
std::optional<SettingsLine> parse_settings_line(const QString &line)
{
    static const QRegularExpression start(QStringLiteral("^\\s*([-_A-Za-z0-9]+)(\\s)?"));
    static const QRegularExpression not_word(QStringLiteral("[^A-Za-z0-9_]"));
    const QRegularExpressionMatch match = start.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    SettingsLine parsed;
    // The pattern lets "-" through as the one character to replace: "msoft-float" becomes
    // "msoft_float".
    parsed.widget_name = match.captured(1).replace(not_word, QStringLiteral("_"));
    // "o  a  b" gives the verbatim text " a  b" and the value "a b".
    parsed.verbatim = match.hasCaptured(2) ? line.mid(match.capturedEnd(0)) : line;
    parsed.value = parsed.verbatim.simplified();
    return parsed;
}

QStringList settings_lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString settings_text(const QStringList &entries)
{
    return entries.join(QLatin1Char('\n'));
}

QString settings_bytes_problem(const QByteArray &bytes)
{
    if (bytes.size() > max_settings_bytes)
        return QStringLiteral("larger than a settings file can be");
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up are negative and would count as control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f)
            return QStringLiteral("not a text file");
    }
    return QString();
}
