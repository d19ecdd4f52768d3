// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Option naming, argument assembly with its rewrites, and the
// multiprocessor list check, without a window.
#include "arguments.h"

#include <QtTest>

// Table-driven checks of the functions behind the form: object name to option name, form entries
// plus memory values to the argument list, and the comparison of the multiprocessor lists. Qt Test
// runs each _data method before the test method of the same name and then calls the test once per
// row, so a column and its QFETCH must agree in name and type. The expected lists are compared
// element by element, order included, so the rows also fix the sorting of the arguments.
Q_DECLARE_METATYPE(MemoryValues)
Q_DECLARE_METATYPE(MpCheck)

namespace
{

// The memory values of an untouched form: SRAM 2048 kB in one bank, SDRAM
// off, column index 1.
MemoryValues untouched()
{
    // Fields not set here keep the defaults of MemoryValues. The rows rely on those defaults too:
    // a plain copy must give -ramsize 2048 and no -sdram.
    MemoryValues v;
    v.ramsz = QStringLiteral("2048");
    v.ramcs = QStringLiteral("1");
    v.sdramsz = QStringLiteral("512");
    v.sdrambanks = QStringLiteral("1");
    return v;
}

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    void option_name_data();
    void option_name();
    void arguments_data();
    void arguments();
    void multiprocessor_check_data();
    void multiprocessor_check();
};

void TestOptions::option_name_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("name");
    // The expected name carries no dash; the dashes are added when the argument list is built.
    QTest::newRow("flg prefix") << "flg_freq"
                                << "freq";
    QTest::newRow("ctrl prefix") << "ctrl_hex_sta"
                                 << "hex_sta";
    // Replacing each underscore by a dash would break this name, while msoft_float in the next row
    // does need its dash.
    QTest::newRow("inner underscores stay") << "flg_ddr2spa_cfg1"
                                            << "ddr2spa_cfg1";
    QTest::newRow("msoft-float") << "flg_msoft_float"
                                 << "msoft-float";
    QTest::newRow("case kept") << "flg_V"
                               << "V";
    // Without flg_ or ctrl_ at its very start a name comes back whole.
    QTest::newRow("prefix only at the start") << "x_flg_a"
                                              << "x_flg_a";
    QTest::newRow("lbl is not a prefix") << "lbl_freq"
                                         << "lbl_freq";
}

void TestOptions::option_name()
{
    QFETCH(QString, object);
    QFETCH(QString, name);
    QCOMPARE(option_name_for(object), name);
}

void TestOptions::arguments_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<MemoryValues>("memory");
    QTest::addColumn<QStringList>("arguments");

    const MemoryValues base = untouched();
    MemoryValues sdram = base;
    sdram.nosdram = false;
    MemoryValues nosram = base;
    nosram.nosram = true;
    MemoryValues big = base;
    // 262144 times 65536 is 2 to the power 34, a multiple of 2 to the power 32, so the 32-bit
    // total is 0, and it is still passed as -ramsize 0.
    big.ramsz = QStringLiteral("262144");
    big.ramcs = QStringLiteral("65536");
    MemoryValues col1024 = base;
    // The index has to match the col entry of its row: 2 goes with 1024 and 3 with 4096.
    col1024.col_index = 2;
    MemoryValues col4096 = base;
    col4096.col_index = 3;

    // The file was entered first but comes last, because a dash sorts before letters and before
    // the slash of a path. The -ramsize pair comes from the memory values, not from an entry.
    QTest::newRow("untouched form, one file") << QStringList{"input_files a.o", "orva3"} << base
                                              << QStringList{"-orva3", "-ramsize", "2048", "a.o"};
    QTest::newRow("value option sorts before a file")
        << QStringList{"input_files a.o", "freq 40", "orva3"} << base
        << QStringList{"-freq", "40", "-orva3", "-ramsize", "2048", "a.o"};
    QTest::newRow("sdram total") << QStringList{"orva3"} << sdram
                                 << QStringList{"-orva3", "-ramsize", "2048", "-sdram", "512"};
    QTest::newRow("no sram") << QStringList{"orva3"} << nosram << QStringList{"-orva3"};
    QTest::newRow("sram total wraps at 32 bits")
        << QStringList{} << big << QStringList{"-ramsize", "0"};
    // With SRAM off no -ramsize appears, so the list shows the wait state rewrite alone.
    QTest::newRow("equal wait states merge")
        << QStringList{"ramrws 2", "ramwws 2"} << nosram << QStringList{"-ramws", "2"};
    QTest::newRow("different wait states stay") << QStringList{"ramrws 2", "ramwws 1"} << nosram
                                                << QStringList{"-ramrws", "2", "-ramwws", "1"};
    QTest::newRow("one wait state alone stays")
        << QStringList{"ramwws 3"} << nosram << QStringList{"-ramwws", "3"};
    QTest::newRow("column count becomes bits")
        << QStringList{"col 1024"} << col1024 << QStringList{"-col", "10", "-ramsize", "2048"};
    // 4096 gives 11, not its base-two logarithm 12. Together with 1024 giving 10, both rows equal
    // col_index plus 8.
    QTest::newRow("column 4096 is 11 bits")
        << QStringList{"col 4096"} << col4096 << QStringList{"-col", "11", "-ramsize", "2048"};
    // With mp present, a list option gets the mp prefix, then its element count, here 2, then each
    // element as an argument of its own.
    QTest::newRow("multiprocessor lists counted")
        << QStringList{"entry 0x40000000,0x40100000", "stack 0x40ff0000,0x40fe0000", "mp"} << nosram
        << QStringList{"-mp",      "-mpentry", "2",          "0x40000000", "0x40100000",
                       "-mpstack", "2",        "0x40ff0000", "0x40fe0000"};
    // Without mp the comma list stays one argument under its plain name.
    QTest::newRow("lists without mp stay") << QStringList{"entry 0x40000000,0x40100000"} << nosram
                                           << QStringList{"-entry", "0x40000000,0x40100000"};
    QTest::newRow("mp with uart list")
        << QStringList{"uart 0x80000100,0x80000200", "mp"} << nosram
        << QStringList{"-mp", "-mpuart", "2", "0x80000100", "0x80000200"};
    QTest::newRow("file path with blanks is one argument")
        << QStringList{"input_files /home/u/my app.o", "input_files b.o"} << nosram
        << QStringList{"/home/u/my app.o", "b.o"};
    QTest::newRow("output file keeps its blanks")
        << QStringList{"o my image.prom", "ccprefix sparc elf"} << nosram
        << QStringList{"-ccprefix", "sparc elf", "-o", "my image.prom"};
    // A file name with a leading dash gets ./ in front, so that it does not read as an option. The
    // ccprefix value is no file name and keeps its dash.
    QTest::newRow("output file named with a leading dash")
        << QStringList{"o -image.prom", "binary -a b.bin", "ccprefix -x"} << nosram
        << QStringList{"--binary", "./-a b.bin", "-ccprefix", "-x", "-o", "./-image.prom"};
    // Two blanks in a row must not leave an empty argument between the values.
    QTest::newRow("other values split at blanks")
        << QStringList{"rstaddr 0x0  0x10"} << nosram << QStringList{"-rstaddr", "0x0", "0x10"};
    QTest::newRow("blank-only line edit gives the bare option")
        << QStringList{"pnp   "} << nosram << QStringList{"-pnp"};
    // A file name neither switches the multiprocessor rewrite on nor is split at its blank; the
    // two names are merely sorted.
    QTest::newRow("a file named like an option is not rewritten")
        << QStringList{"input_files -mp", "input_files -entry 1,2"} << nosram
        << QStringList{"-entry 1,2", "-mp"};
}

void TestOptions::arguments()
{
    QFETCH(QStringList, entries);
    QFETCH(MemoryValues, memory);
    QFETCH(QStringList, arguments);
    QCOMPARE(build_argument_list(entries, memory), arguments);
}

void TestOptions::multiprocessor_check_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("stack");
    QTest::addColumn<bool>("uart_enabled");
    QTest::addColumn<QString>("uart");
    QTest::addColumn<MpCheck>("result");
    QTest::newRow("two and two") << "1,2"
                                 << "3,4" << true << "5,6" << MpCheck::ok;
    // All three lists count 2 here, wherever the surplus commas stand.
    QTest::newRow("empty elements dropped") << "1,,2,"
                                            << "3,4" << true << ",5,6" << MpCheck::ok;
    QTest::newRow("blanks do not split") << "1 2"
                                         << "3" << false << "" << MpCheck::ok;
    // Entries and UARTs both count 3, so only the comparison with the 2 stacks can give this
    // result.
    QTest::newRow("three entries two stacks")
        << "1,2,3"
        << "3,4" << true << "5,6,7" << MpCheck::stack_mismatch;
    QTest::newRow("uart list shorter") << "1,2"
                                       << "3,4" << true << "5" << MpCheck::uart_mismatch;
    QTest::newRow("disabled uart not compared") << "1,2"
                                                << "3,4" << false << "5" << MpCheck::ok;
    // Zero elements on each side count as equal, even with the UART list compared.
    QTest::newRow("all empty") << ""
                               << "" << true << "" << MpCheck::ok;
}

void TestOptions::multiprocessor_check()
{
    QFETCH(QString, entry);
    QFETCH(QString, stack);
    QFETCH(bool, uart_enabled);
    QFETCH(QString, uart);
    QFETCH(MpCheck, result);
    QCOMPARE(check_multiprocessor_lists(entry, stack, uart_enabled, uart), result);
}

// No widget is made, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestOptions)
#include "test_options.moc"
