// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "arguments.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

// Turns the entries collected from the form into the argument list for bootkiln. Entries first
// become items that record how they may be split later; the rewrites then edit that one vector in
// place, and the result is sorted and flattened into arguments. The rewrites match an option
// together with its value, so they have to run before the split, and they change or add text, so
// they run before the sort. The check of the multiprocessor lists stands apart and changes
// nothing.
QString option_name_for(const QString &object_name)
{
    static const QRegularExpression prefix(QStringLiteral("^(flg|ctrl)_"));
    QString name = object_name;
    name.remove(prefix);
    if (name == QLatin1String("msoft_float"))
        return QStringLiteral("msoft-float");
    return name;
}

const QStringList &later_option_widgets()
{
    static const QStringList names = {"flg_agga4",   "flg_nocache",     "ctrl_write_binary",
                                      "flg_binary",  "ctrl_write_srec", "flg_srec",
                                      "flg_maxcomp", "flg_selfcheck",   "ctrl_selfcheck_continue",
                                      "flg_watchdog"};
    return names;
}

bool is_long_option(const QString &name)
{
    return name == QLatin1String("binary") || name == QLatin1String("srec");
}

namespace
{

// An argument-to-be. Paths and whole-value options keep their blanks when
// the list is split into arguments at the end.
struct Item {
    enum Kind { option, whole_value, path };
    QString text;
    Kind kind;
};

using Items = std::vector<Item>;

// This is a search, so the pattern itself decides how much must match. Patterns from anchored()
// cover the full text, while those in dashed_items start with "^" and test just the beginning.
bool whole_match(const QRegularExpression &rx, const QString &text)
{
    return rx.match(text).hasMatch();
}

QRegularExpression anchored(const char *pattern)
{
    // The dot also matches line breaks here, so a value that holds one still matches ".+".
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)),
                              QRegularExpression::DotMatchesEverythingOption);
}

// First option item matching rx as a whole, or items.end().
Items::iterator find_option(Items &items, const QRegularExpression &rx)
{
    return std::find_if(items.begin(), items.end(), [&](const Item &item) {
        return item.kind == Item::option && whole_match(rx, item.text);
    });
}

QStringList split_values(const QString &text)
{
    // A comma followed by a blank gives an empty piece, which is skipped: "-entry 1, 2" yields
    // "-entry", "1", "2".
    static const QRegularExpression separators(QStringLiteral("\\s+|,"));
    return text.split(separators, Qt::SkipEmptyParts);
}

Items dashed_items(const QStringList &entries)
{
    static const QString input_files = QStringLiteral("input_files ");
    // The blank at the end is part of the test: "o out.bin" matches, but a longer name that starts
    // with "o" does not.
    static const QRegularExpression whole_value(QStringLiteral("^(o|ccprefix|binary|srec) "));
    // Tested against the entry before it gets its dash. "o -x.bin" becomes "-o -x.bin" and then
    // "-o ./-x.bin". A ccprefix value is not a file name and keeps its leading dash.
    static const QRegularExpression dashed_file(QStringLiteral("^(o|binary|srec) -"));
    Items items;
    for (const QString &entry : entries) {
        const QString dash = is_long_option(entry.section(QLatin1Char(' '), 0, 0))
                                 ? QStringLiteral("--")
                                 : QStringLiteral("-");
        if (entry.startsWith(input_files)) {
            QString file = entry.mid(input_files.size());
            if (!file.isEmpty())
                items.push_back({file, Item::path});
        } else if (whole_match(whole_value, entry)) {
            QString item = dash + entry;
            // bootkiln takes no word that starts with a dash for a file
            // name (it would be an option); "./" names the same file.
            if (whole_match(dashed_file, entry))
                item.insert(item.indexOf(QLatin1Char(' ')) + 1, QLatin1String("./"));
            items.push_back({item, Item::whole_value});
        } else {
            items.push_back({dash + entry, Item::option});
        }
    }
    return items;
}

// Replaces equal write and read wait states by one option: "-ramwws 2" and "-ramrws 2" become
// "-ramws 2". If either is absent or the numbers differ, both stay as they are.
void merge_wait_states(Items &items)
{
    static const QRegularExpression write_ws = anchored("-ramwws .+");
    static const QRegularExpression read_ws = anchored("-ramrws .+");
    auto write = find_option(items, write_ws);
    auto read = find_option(items, read_ws);
    if (write == items.end() || read == items.end())
        return;
    // value(1) gives an empty string when nothing but blanks follows the option name, where
    // indexing would run past the end.
    const QString write_value = split_values(write->text).value(1);
    const QString read_value = split_values(read->text).value(1);
    if (write_value.toInt() != read_value.toInt())
        return;
    // Erasing from a vector invalidates the iterators at and after that place, so the later item
    // has to go first.
    if (write < read) {
        items.erase(read);
        items.erase(write);
    } else {
        items.erase(write);
        items.erase(read);
    }
    items.push_back({QStringLiteral("-ramws ") + write_value, Item::option});
}

// Sizes multiply in 32-bit unsigned arithmetic, as the generator does.
QString total_size(const QString &bank_size, const QString &banks)
{
    // The product wraps modulo 2^32: 1024 times 4 gives 4096, but 65536 times 65536 gives 0. Text
    // that is not a number counts as 0.
    const quint32 product = bank_size.toUInt() * banks.toUInt();
    return QString::number(product);
}

void column_bits(Items &items, int col_index)
{
    static const QRegularExpression col = anchored("-col\\s+\\d+");
    auto it = find_option(items, col);
    // The number comes from the index and replaces whatever the entry held: index 1 gives "-col
    // 9". Without a -col entry nothing is added.
    if (it != items.end())
        it->text = QStringLiteral("-col ") + QString::number(col_index + 8);
}

// With -mp present, gives each address list its multiprocessor name and puts the element count in
// front: "-entry 0x0,0x100" becomes "-mpentry 2 0x0 0x100".
void multiprocessor_lists(Items &items)
{
    const bool mp = std::any_of(items.begin(), items.end(), [](const Item &item) {
        return item.kind == Item::option && item.text == QLatin1String("-mp");
    });
    if (!mp)
        return;
    static const QRegularExpression list = anchored("-(uart|entry|stack).+");
    // A rewritten item starts with "-mp" and no longer matches the pattern, so searching again
    // from the beginning finds the next list and the loop ends.
    for (auto it = find_option(items, list); it != items.end(); it = find_option(items, list)) {
        QStringList parts = split_values(it->text);
        // The first part is the option name, not an address.
        const int count = int(parts.size()) - 1;
        parts[0].insert(1, QLatin1String("mp"));
        parts.insert(1, QString::number(count));
        it->text = parts.join(QLatin1Char(' '));
    }
}

QStringList split_items(const Items &items)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList arguments;
    for (const Item &item : items) {
        switch (item.kind) {
        case Item::path:
            arguments << item.text;
            break;
        case Item::whole_value: {
            // Splits at the first blank alone: "-o my file.bin" gives "-o" and "my file.bin". The
            // blank is there because dashed_items required it for this kind.
            const qsizetype blank = item.text.indexOf(QLatin1Char(' '));
            arguments << item.text.left(blank) << item.text.mid(blank + 1);
            break;
        }
        case Item::option:
            arguments << item.text.split(blanks, Qt::SkipEmptyParts);
            break;
        }
    }
    return arguments;
}

} // namespace

QStringList build_argument_list(const QStringList &entries, const MemoryValues &memory)
{
    Items items = dashed_items(entries);
    merge_wait_states(items);
    if (!memory.nosram)
        items.push_back(
            {QStringLiteral("-ramsize ") + total_size(memory.ramsz, memory.ramcs), Item::option});
    if (!memory.nosdram)
        items.push_back({QStringLiteral("-sdram ") + total_size(memory.sdramsz, memory.sdrambanks),
                         Item::option});
    column_bits(items, memory.col_index);
    multiprocessor_lists(items);
    // Items are ordered by their dashed text, so "--binary" comes before "-o", and input files are
    // sorted among the options by their path. Items with equal text are kept, not merged.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item &a, const Item &b) { return a.text < b.text; });
    return split_items(items);
}

MpCheck check_multiprocessor_lists(const QString &entry, const QString &stack, bool uart_enabled,
                                   const QString &uart)
{
    // Only commas separate here, unlike in split_values: "1 2" counts as one element.
    const auto count = [](const QString &list) {
        return list.split(QLatin1Char(','), Qt::SkipEmptyParts).size();
    };
    // Tested first, so a form with both mismatches reports the stack list. Two empty lists have
    // equal length and pass.
    if (count(entry) != count(stack))
        return MpCheck::stack_mismatch;
    if (uart_enabled && count(uart) != count(entry))
        return MpCheck::uart_mismatch;
    return MpCheck::ok;
}
