// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// libFuzzer target for the settings reader's text handling: any bytes, as
// they come from a file the user opens. Checks what the window relies on:
// names are plain words, values carry no line break, and the simplified
// value is the verbatim one simplified.
#include "settingsfile.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!settings_bytes_problem(bytes).isEmpty())
        return 0;
    QStringDecoder decode(QStringConverter::Utf8);
    const QString text = decode(bytes);
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_]+$"));
    for (const QString &line : settings_lines(text)) {
        const std::optional<SettingsLine> parsed = parse_settings_line(line);
        if (!parsed)
            continue;
        if (!word.match(parsed->widget_name).hasMatch())
            std::abort();
        if (parsed->verbatim.contains(QLatin1Char('\n')) || parsed->value != parsed->verbatim.simplified())
            std::abort();
    }
    return 0;
}
