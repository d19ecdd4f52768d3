// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include <QtTest>

#include "cslvalidator.h"
#include "defdoublespinbox.h"
#include "defspinbox.h"
#include "tablespinbox.h"

namespace
{

// Reaches the table conversions, which QSpinBox keeps protected.
class TableProbe : public TableSpinBox
{
public:
    using TableSpinBox::textFromValue;
    using TableSpinBox::valueFromText;

    // The texts for the whole present range, both ends included, so an index the table lacks shows
    // up as "0" instead of being left out.
    QStringList shown() const
    {
        QStringList texts;
        for (int i = minimum(); i <= maximum(); ++i)
            texts << textFromValue(i);
        return texts;
    }
};

QStringList numbers(std::initializer_list<int> values)
{
    QStringList texts;
    for (int v : values)
        texts << QString::number(v);
    return texts;
}

// Starts at first and either doubles or adds step, which doubling ignores: run_of(4, 8, 0, true)
// gives 4, 8, 16 and so on to 512. The 64-bit v leaves room for the advance made after the last
// entry.
QStringList run_of(int first, int count, int step, bool doubling)
{
    QStringList texts;
    qint64 v = first;
    for (int i = 0; i < count; ++i) {
        texts << QString::number(v);
        v = doubling ? v * 2 : v + step;
    }
    return texts;
}

// Either up to eight hex digits after an optional 0 and an optional x, or up to ten decimal
// digits. Every part may be missing, so an empty element matches.
const char address_pattern[] = "(0?x?[0-9A-Fa-f]{0,8}|\\d{0,10})";

} // namespace

// Qt Test runs each private slot as a test of its own, once for every row that the slot of the
// same name ending in _data supplies; slots without one run once.
class DefWidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    void marker_data();
    void marker();
    void marker_starts_only_with_set_default();
    void tables_data();
    void tables();
    void value_from_text_data();
    void value_from_text();
    void index_outside_table_shows_zero();
    void typed_input_data();
    void typed_input();
    void new_table_shows_at_once();
    void csl_validator_data();
    void csl_validator();
};

// at_default and moved are the box's whole text, suffix and marker included, before and after it
// moves by the given number of steps.
void DefWidgetsTest::marker_data()
{
    QTest::addColumn<bool>("floating");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("special");
    QTest::addColumn<double>("initial");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("at_default");
    QTest::addColumn<QString>("moved");

    QTest::newRow("integer without suffix") << false << ""
                                            << "" << 7.0 << 1 << "7 (def)"
                                            << "8";
    QTest::newRow("integer with suffix") << false << " MHz"
                                         << "" << 50.0 << 1 << "50 MHz (def)"
                                         << "51 MHz";
    // 50 steps down from 50 reach the minimum 0, where Qt shows the special text in place of both
    // number and suffix.
    QTest::newRow("integer stepped to its special text")
        << false << " MHz"
        << "Default" << 50.0 << -50 << "50 MHz (def)"
        << "Default";
    QTest::newRow("floating one step up and back") << true << " us"
                                                   << "" << 7.8 << 1 << "7.8 us (def)"
                                                   << "7.9 us";
    // Ten steps of 0.1 down and ten up would show an accumulated rounding error as a lost marker
    // on the way back.
    QTest::newRow("floating ten steps down and back") << true << " us"
                                                      << "" << 7.8 << -10 << "7.8 us (def)"
                                                      << "6.8 us";
}

// The marker follows the value in both directions and never piles up on or
// eats into the suffix; stepping back to a floating default must compare
// equal exactly.
void DefWidgetsTest::marker()
{
    QFETCH(bool, floating);
    QFETCH(QString, suffix);
    QFETCH(QString, special);
    QFETCH(double, initial);
    QFETCH(int, steps);
    QFETCH(QString, at_default);
    QFETCH(QString, moved);

    DefSpinBox integer;
    DefDoubleSpinBox real;
    QAbstractSpinBox *box = &integer;
    if (floating) {
        box = &real;
        // Set before the value, because the box rounds a value to the decimals it has at that
        // time.
        real.setDecimals(1);
        real.setSingleStep(0.1);
        real.setSuffix(suffix);
        real.setValue(initial);
        // The default is read back from the box, so that it is the rounded value that
        // check_default will later compare exactly.
        real.set_default(real.value());
    } else {
        integer.setRange(0, 1024);
        integer.setSuffix(suffix);
        integer.setSpecialValueText(special);
        integer.setValue(int(initial));
        integer.set_default(integer.value());
    }
    // The two box classes share only Qt's base, which knows neither the marker nor the suffix, so
    // these choose the right object for each row.
    const auto marked = [&] { return floating ? real.marked : integer.marked; };
    const auto current_suffix = [&] { return floating ? real.suffix() : integer.suffix(); };

    QCOMPARE(box->text(), at_default);
    QVERIFY(marked());

    box->stepBy(steps);
    QCOMPARE(box->text(), moved);
    QVERIFY(!marked());
    // The suffix is checked apart from the text, because the special text hides it and a marker
    // left behind would not be seen there.
    QCOMPARE(current_suffix(), suffix);

    box->stepBy(-steps);
    QCOMPARE(box->text(), at_default);
    QVERIFY(marked());
    QCOMPARE(current_suffix(), suffix + " (def)");
}

// The value passes through 0, which the constructor stores as default_value. No marker may come of
// it, as nothing follows value changes before set_default.
void DefWidgetsTest::marker_starts_only_with_set_default()
{
    DefSpinBox box;
    box.setSuffix(" ns");
    box.setValue(20);
    box.setValue(0);
    box.setValue(20);
    QCOMPARE(box.text(), QString("20 ns"));
    QVERIFY(!box.marked);
}

// args holds what the builder takes: factor and offset, a shift, or a shift followed by the
// exception's index and number.
void DefWidgetsTest::tables_data()
{
    QTest::addColumn<QString>("builder");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QList<int>>("args");
    QTest::addColumn<QStringList>("shown");

    // "none" names no builder, so the table is the one the constructor filled over QSpinBox's
    // initial range of 0 to 99.
    QTest::newRow("identity at construction")
        << "none" << 99 << QList<int>() << run_of(0, 100, 1, false);
    QTest::newRow("linear, even numbers")
        << "linear" << 15 << QList<int>{2, 0} << run_of(0, 16, 2, false);
    QTest::newRow("linear with offset") << "linear" << 1 << QList<int>{1, 2} << numbers({2, 3});
    QTest::newRow("power shift 2") << "power" << 7 << QList<int>{2} << run_of(4, 8, 0, true);
    // Index 0 shows 0 and the powers start one index later: index 1 gives 2 to the power 4, or 16,
    // and index 15 gives 2 to the power 18, or 262144.
    QTest::newRow("power zero shift 4")
        << "zero" << 15 << QList<int>{4} << QStringList{"0"} + run_of(16, 15, 0, true);
    // Shift 3 alone would give 8, 16, 32 and 64; the exception puts 39 at index 3 in place of 64.
    QTest::newRow("power except width 39")
        << "except" << 3 << QList<int>{3, 3, 39} << numbers({8, 16, 32, 39});
    QTest::newRow("power except column 4096")
        << "except" << 3 << QList<int>{8, 3, 4096} << numbers({256, 512, 1024, 4096});
    // Index 2 reaches 2 to the power 31, which shows as a negative int, and index 3 would need the
    // power 32, so it shows 0.
    QTest::newRow("power past 32 bits gives 0")
        << "power" << 3 << QList<int>{29} << numbers({1 << 29, 1 << 30, int(0x80000000u), 0});
}

// Each builder covers the range the box has when it runs, from minimum to
// maximum inclusive.
void DefWidgetsTest::tables()
{
    QFETCH(QString, builder);
    QFETCH(int, maximum);
    QFETCH(QList<int>, args);
    QFETCH(QStringList, shown);

    TableProbe box;
    // The range has to be set before the builder runs, as the table covers only the range found at
    // that moment.
    box.setMaximum(maximum);
    if (builder == "linear")
        box.set_linear_table(args[0], args[1]);
    else if (builder == "power")
        box.set_power_table(args[0]);
    else if (builder == "zero")
        box.set_power_table_zero(args[0]);
    else if (builder == "except")
        box.set_power_table_except(args[0], qMakePair(args[1], args[2]));
    QCOMPARE(box.shown(), shown);
}

void DefWidgetsTest::value_from_text_data()
{
    QTest::addColumn<QString>("builder");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");

    QTest::newRow("width 39") << "except"
                              << "39" << 3;
    // The exception adds 39 to the reverse table but does not take out the 64 that the plain power
    // table put there.
    QTest::newRow("replaced 64 still leads to its index") << "except"
                                                          << "64" << 3;
    QTest::newRow("first entry") << "except"
                                 << "8" << 0;
    // Index 0 is also the answer for a number that is not found, so the result alone cannot tell
    // 12 from 8.
    QTest::newRow("number not in table") << "except"
                                         << "12" << 0;
    QTest::newRow("not a number") << "except"
                                  << "abc" << 0;
    QTest::newRow("odd number in even table") << "linear"
                                              << "5" << 0;
    QTest::newRow("even number in even table") << "linear"
                                               << "30" << 15;
    // Factor 0 and offset 5 make all four indexes show 5. The reverse table is filled upwards, so
    // index 3 overwrites the others.
    QTest::newRow("same number twice keeps the higher index") << "constant"
                                                              << "5" << 3;
}

void DefWidgetsTest::value_from_text()
{
    QFETCH(QString, builder);
    QFETCH(QString, text);
    QFETCH(int, index);

    TableProbe box;
    if (builder == "except") {
        box.setMaximum(3);
        box.set_power_table_except(3, qMakePair(3, 39));
    } else if (builder == "linear") {
        box.setMaximum(15);
        box.set_linear_table(2, 0);
    } else {
        box.setMaximum(3);
        box.set_linear_table(0, 5);
    }
    QCOMPARE(box.valueFromText(text), index);
}

void DefWidgetsTest::index_outside_table_shows_zero()
{
    TableProbe box;
    box.setMaximum(3);
    box.set_power_table(3);
    // Widening the range does not refill the table: index 3 still shows 64, while 4 and 5 have no
    // entry.
    box.setMaximum(5);
    QCOMPARE(box.textFromValue(3), QString("64"));
    QCOMPARE(box.textFromValue(4), QString("0"));
    box.setValue(5);
    QCOMPARE(box.text(), QString("0"));
}

// typed is how the text must begin after the keys and before Return; index is the value expected
// both then and after Return. An empty typed therefore checks nothing about the text.
void DefWidgetsTest::typed_input_data()
{
    QTest::addColumn<QString>("builder");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("index");

    // The power box: sizes 8 to 262144 kB, default index 8 (2048 kB).
    QTest::newRow("size typed") << "power"
                                << "4096" << "4096" << 9;
    QTest::newRow("size typed with the suffix") << "power"
                                                << "4096 kB" << "4096" << 9;
    QTest::newRow("smallest size") << "power"
                                   << "8" << "8" << 0;
    // "3" stays because 32 and 32768 begin with it, but no size begins with "30", so each 0 is
    // refused. The value remains at index 8.
    QTest::newRow("size the table lacks refused while typing") << "power"
                                                               << "3000" << "3" << 8;
    // "409" is only the start of 4096, so it may stand in the box without changing the value.
    QTest::newRow("start of a size kept at the old value") << "power"
                                                           << "409" << "409" << 8;
    QTest::newRow("letters refused") << "power"
                                     << "abc" << "" << 8;
    // The number is already complete when M arrives. Neither M nor B begins the suffix, so both
    // are refused and index 9 stays.
    QTest::newRow("other suffix refused") << "power"
                                          << "4096 MB" << "4096" << 9;
    QTest::newRow("the index is not a size") << "power"
                                             << "9" << "" << 8;
    QTest::newRow("width 39") << "except"
                              << "39" << "39" << 3;
    // Typing is stricter than valueFromText: validate looks only at the numbers shown now, and
    // none of 8, 16, 32 and 39 begins with 6.
    QTest::newRow("replaced width refused") << "except"
                                            << "64" << "" << 0;
    QTest::newRow("even wait states") << "linear"
                                      << "10" << "10" << 5;
    QTest::newRow("odd wait states refused") << "linear"
                                             << "7" << "" << 0;
    QTest::newRow("zero of the zero table") << "zero"
                                            << "0" << "0" << 0;
    QTest::newRow("largest of the zero table") << "zero"
                                               << "262144" << "262144" << 15;
}

// Typed over the whole text, as after select-all: the value follows as soon
// as the text is a shown number, refused keys leave no trace, and leaving the
// box keeps the last value a shown number gave.
void DefWidgetsTest::typed_input()
{
    QFETCH(QString, builder);
    QFETCH(QString, keys);
    QFETCH(QString, typed);
    QFETCH(int, index);

    TableProbe box;
    box.setSuffix(" kB");
    if (builder == "power") {
        box.setRange(0, 15);
        box.setValue(8);
        box.set_default(8);
        // Built after set_default, so the new table has to redraw a box that already carries the
        // marker: index 8 turns from "8" into "2048".
        box.set_power_table(3);
    } else if (builder == "except") {
        box.setRange(0, 3);
        box.set_default(0);
        box.set_power_table_except(3, qMakePair(3, 39));
    } else if (builder == "linear") {
        box.setRange(0, 15);
        box.set_default(0);
        box.set_linear_table(2, 0);
    } else {
        box.setRange(0, 15);
        box.set_default(0);
        box.set_power_table_zero(4);
    }
    const int before = box.value();
    box.show();
    // With everything selected, the first accepted key replaces the old text, while a refused key
    // leaves it as it was.
    box.selectAll();
    QTest::keyClicks(&box, keys);
    // Only the beginning is compared, since the suffix and perhaps the marker follow the number.
    QVERIFY2(box.text().startsWith(typed), qPrintable(box.text()));
    QCOMPARE(box.value(), index);
    // Where the value did not move, the text may still be an unfinished number: in the "409" row
    // the clean text is "409" while index 8 stands for 2048.
    if (index != before)
        QCOMPARE(box.cleanText(), box.textFromValue(index));

    // Return ends the editing, and the box writes its text anew from the value, so "409" becomes
    // "2048" again.
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.value(), index);
    QCOMPARE(box.cleanText(), box.textFromValue(index));
    // The marker must be back exactly when the typed number leads to the default index.
    QCOMPARE(box.text(), box.textFromValue(index) + (index == box.default_value ? " kB (def)" : " kB"));
}

// A box that is never shown (a page the user has not opened) must still give
// its table's number as its text, since collection reads the clean text.
void DefWidgetsTest::new_table_shows_at_once()
{
    TableProbe box;
    box.setRange(0, 15);
    box.setSuffix(" kB");
    box.setValue(8);
    box.set_default(8);
    box.set_power_table(3);
    // Index 8 with shift 3 is 2 to the power 11, or 2048. Without a redraw the text would still be
    // the index, 8.
    QCOMPARE(box.text(), QString("2048 kB (def)"));
    QCOMPARE(box.cleanText(), QString("2048"));
    // The exception is entered after the power table has already redrawn the box, so 39 appears
    // only if the box is redrawn a second time.
    box.set_power_table_except(3, qMakePair(8, 39));
    QCOMPARE(box.cleanText(), QString("39"));
}

void DefWidgetsTest::csl_validator_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");

    QTest::newRow("two addresses") << "0x40000000,0x40100000" << int(QValidator::Acceptable);
    // Splitting an empty string gives one empty element, which the pattern accepts.
    QTest::newRow("empty") << "" << int(QValidator::Acceptable);
    QTest::newRow("trailing empty element") << "0x100," << int(QValidator::Acceptable);
    QTest::newRow("leading empty element") << ",0x100" << int(QValidator::Acceptable);
    QTest::newRow("decimal and hex") << "1073741824,0x40000000" << int(QValidator::Acceptable);
    QTest::newRow("second element bad") << "0x100,0xg" << int(QValidator::Invalid);
    QTest::newRow("first element bad") << "zz,0x100" << int(QValidator::Invalid);
    // After 0x the pattern takes at most eight digits, and the decimal alternative cannot take the
    // x.
    QTest::newRow("nine hex digits") << "0x400000000" << int(QValidator::Invalid);
    // The first element passes, so the result comes from the second, one digit longer than the
    // decimal alternative allows.
    QTest::newRow("eleven decimal digits") << "0,12345678901" << int(QValidator::Invalid);
    // Without a comma this is a single element, and the pattern has no place for the blank.
    QTest::newRow("blank is not a separator") << "0x100 0x200" << int(QValidator::Invalid);
}

void DefWidgetsTest::csl_validator()
{
    QFETCH(QString, input);
    QFETCH(int, state);

    QObject owner;
    // The owner is declared first so that the validator is destroyed first and leaves its parent's
    // list; the other way round, the owner would delete an object on the stack.
    CslValidator validator(QRegularExpression(address_pattern), &owner);
    QString text = input;
    int pos = text.size();
    QCOMPARE(int(validator.validate(text, pos)), state);
    // validate gets the text by a reference it could write through, so this checks that the
    // elements were judged on copies.
    QCOMPARE(text, input);
}

// Provides main, which creates the application object that widgets need and runs the slots. The
// include after it is required because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(DefWidgetsTest)
#include "tst_defwidgets.moc"
