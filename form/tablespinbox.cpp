// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "tablespinbox.h"

namespace
{

// 2 to the power n; 0 where the power does not fit a 32-bit word, rather than
// a shift by a count the language leaves undefined.
int power_of_two(int n)
{
    if (n < 0 || n > 31)
        return 0;
    return static_cast<int>(quint32(1) << n);
}

} // namespace

TableSpinBox::TableSpinBox(QWidget *parent) : DefSpinBox(parent)
{
    set_linear_table(1, 0);
}

template <typename F> void TableSpinBox::fill_table(F v)
{
    index_to_value.clear();
    value_to_index.clear();
    // maximum() is read on every pass, as the range may only be known then.
    for (int i = minimum(); i <= maximum(); ++i) {
        const int shown = v(i);
        index_to_value.insert(i, shown);
        value_to_index.insert(shown, i);
        if (i == maximum())
            break; // no overflow past INT_MAX
    }
    refresh_text();
}

// QSpinBox redraws its text on value, range or suffix changes and when it is
// shown, but not when the table behind textFromValue changes. Without this a
// box on a page never shown would keep showing (and give as its clean text)
// the number of the old table, e.g. the index instead of the size.
void TableSpinBox::refresh_text()
{
    setSuffix(suffix());
}

void TableSpinBox::set_linear_table(int factor, int offset)
{
    fill_table([=](int i) { return factor * i + offset; });
}

void TableSpinBox::set_power_table(int shift)
{
    fill_table([=](int i) { return power_of_two(i + shift); });
}

void TableSpinBox::set_power_table_zero(int shift)
{
    fill_table([=](int i) { return i == 0 ? 0 : power_of_two(i + shift - 1); });
}

void TableSpinBox::set_power_table_except(int shift, QPair<int, int> exception)
{
    set_power_table(shift);
    index_to_value.insert(exception.first, exception.second);
    value_to_index.insert(exception.second, exception.first);
    refresh_text();
}

QString TableSpinBox::number_part(const QString &text) const
{
    QString number = text;
    if (!prefix().isEmpty() && number.startsWith(prefix()))
        number.remove(0, prefix().size());
    for (const QString &tail : {suffix(), marked ? plain_suffix : QString()}) {
        if (!tail.isEmpty() && number.endsWith(tail)) {
            number.chop(tail.size());
            break;
        }
    }
    return number.trimmed();
}

QValidator::State TableSpinBox::validate(QString &input, int &) const
{
    QString text = input;
    if (!prefix().isEmpty() && text.startsWith(prefix()))
        text.remove(0, prefix().size());
    text = text.trimmed();
    qsizetype digits = 0;
    while (digits < text.size() && text.at(digits).isDigit() && text.at(digits).unicode() < 128)
        ++digits;
    const QString number = text.left(digits);
    const QString tail = text.mid(digits).trimmed();

    // A suffix typed in part (or whole) after a complete number.
    bool tail_complete = tail.isEmpty();
    bool tail_started = tail.isEmpty();
    for (const QString &whole : {suffix(), marked ? plain_suffix : QString()}) {
        const QString trimmed = whole.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (tail == trimmed)
            tail_complete = tail_started = true;
        else if (trimmed.startsWith(tail))
            tail_started = true;
    }
    if (!tail_started)
        return QValidator::Invalid;

    bool shown = false;
    bool started = number.isEmpty();
    for (auto it = index_to_value.constBegin(); it != index_to_value.constEnd(); ++it) {
        if (it.key() < minimum() || it.key() > maximum())
            continue;
        const QString value = QString::number(it.value());
        if (value == number)
            shown = true;
        else if (value.startsWith(number))
            started = true;
    }
    if (shown)
        return tail_complete ? QValidator::Acceptable : QValidator::Intermediate;
    if (started)
        return QValidator::Intermediate;
    return QValidator::Invalid;
}

int TableSpinBox::valueFromText(const QString &text) const
{
    bool ok = false;
    int n = number_part(text).toInt(&ok, 10);
    if (!ok)
        n = 0;
    return value_to_index.value(n, 0);
}

QString TableSpinBox::textFromValue(int i) const
{
    const auto it = index_to_value.constFind(i);
    if (it == index_to_value.constEnd())
        return QStringLiteral("0");
    return QString::number(it.value());
}
