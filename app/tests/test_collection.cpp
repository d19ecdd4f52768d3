// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Option collection from the real window, in both modes.
#include "windowprobe.h"

#include <QListWidget>
#include <QTabWidget>

// Sets fields of a real MainWindow and compares the entries that collect_options() returns, with
// false for the generator's command line and with true for the settings file. The table in
// command_line_data() feeds command_line(); the other tests cover settings mode, input files and
// the order of entries. Each builds its own window under a scratch HOME, so no state passes
// between them. The metatype declaration lets FormSettings be a column of the test table.
Q_DECLARE_METATYPE(FormSettings)

class TestCollection : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again for every data row, so each row
    // starts with an empty home folder.
    void init() { home.reset(new ScratchHome); }
    void cleanup() { home.reset(); }
    void command_line_data();
    void command_line();
    void settings_mode();
    void input_files_come_first();
    void order_ignores_current_page();

private:
    std::unique_ptr<ScratchHome> home;
};

// Each row pairs the fields to set with the entries expected. Fields are set in the order written,
// which matters where a later one disables an earlier one. The entries come in the form's order,
// not in the order of setting.
void TestCollection::command_line_data()
{
    QTest::addColumn<FormSettings>("settings");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("untouched form") << FormSettings{} << QStringList{"orva3"};
    QTest::newRow("changed value")
        << FormSettings{{"flg_freq", 40}} << QStringList{"freq 40", "orva3"};
    // 50 is the default, so a field changed and then put back gives no entry.
    QTest::newRow("back at the default")
        << FormSettings{{"flg_freq", 40}, {"flg_freq", 50}} << QStringList{"orva3"};
    // At 0 the box shows its special text, and that text is collected in place of the number.
    QTest::newRow("special-value text at the minimum")
        << FormSettings{{"flg_freq", 0}} << QStringList{"freq Default", "orva3"};
    // The box is set by its position in the table: position 3 stands for the value 39.
    QTest::newRow("table box gives its table value")
        << FormSettings{{"flg_ramwidth", 3}} << QStringList{"orva3", "ramwidth 39"};
    QTest::newRow("names keep their case, msoft-float")
        << FormSettings{{"flg_msoft_float", true}, {"flg_V", true}}
        << QStringList{"V", "msoft-float", "orva3"};
    // One blank separates name and value, and the three typed blanks follow it, which makes four
    // after the "o".
    QTest::newRow("blank-only line edit is not empty")
        << FormSettings{{"flg_o", "   "}} << QStringList{"o    ", "orva3"};
    QTest::newRow("combo box item text")
        << FormSettings{{"flg_baud", 9}} << QStringList{"orva3", "baud 38400"};
    // update_ui() enables grp_sdram only while ctrl_nosdram is clear, so that box is cleared
    // before the refresh value is set.
    QTest::newRow("floating box with one decimal")
        << FormSettings{{"ctrl_nosdram", false}, {"flg_refresh", 15.6}}
        << QStringList{"orva3", "refresh 15.6"};
    QTest::newRow("hidden field is collected")
        << FormSettings{{"flg_duart", "0x80000700"}} << QStringList{"orva3", "duart 0x80000700"};
    // The values are set while their groups are still enabled. Choosing ERC32 then disables the
    // groups, and the values drop out although the fields still hold them.
    QTest::newRow("ERC32 leaves out disabled groups")
        << FormSettings{{"flg_ramcs", 2}, {"flg_pnp", "0x1"}, {"flg_erc32", true}}
        << QStringList{"erc32"};
    QTest::newRow("AGGA4 comes after the others")
        << FormSettings{{"flg_agga4", true}, {"flg_nomsg", true}} << QStringList{"nomsg", "agga4"};
    // The two ctrl_ boxes give no entry of their own on the command line; they only enable the
    // file name fields.
    QTest::newRow("later widgets last, in their own order")
        << FormSettings{{"ctrl_write_srec", true},   {"flg_srec", "b.srec"},  {"flg_nocache", true},
                        {"ctrl_write_binary", true}, {"flg_binary", "a.bin"}, {"flg_freq", 40}}
        << QStringList{"freq 40", "orva3", "nocache", "binary a.bin", "srec b.srec"};
    QTest::newRow("smallest image and the image check after those")
        << FormSettings{{"flg_selfcheck", true}, {"flg_maxcomp", true}, {"flg_nocache", true}}
        << QStringList{"orva3", "nocache", "maxcomp", "selfcheck"};
    QTest::newRow("no smallest image with no compression")
        << FormSettings{{"flg_maxcomp", true}, {"flg_nocomp", true}}
        << QStringList{"orva3", "nocomp"};
    QTest::newRow("the watchdog for ERC32")
        << FormSettings{{"flg_erc32", true}, {"flg_watchdog", true}}
        << QStringList{"erc32", "watchdog"};
    // The watchdog is ticked while ERC32 is chosen; moving on to AGGA4 disables the box, and a
    // ticked but disabled box gives no entry.
    QTest::newRow("the watchdog for ERC32 only")
        << FormSettings{{"flg_erc32", true}, {"flg_watchdog", true}, {"flg_agga4", true}}
        << QStringList{"agga4"};
    QTest::newRow("file name without its check box")
        << FormSettings{{"flg_binary", "a.bin"}} << QStringList{"orva3"};
    QTest::newRow("no caches for ERC32")
        << FormSettings{{"flg_nocache", true}, {"flg_erc32", true}} << QStringList{"erc32"};
    // update_ui() disables the UART field when flg_mp is checked and flg_nopnp is not.
    QTest::newRow("multiprocessor with plug and play leaves out the UART list")
        << FormSettings{{"flg_uart", "0x1"}, {"flg_mp", true}} << QStringList{"orva3", "mp"};
}

void TestCollection::command_line()
{
    QFETCH(FormSettings, settings);
    QFETCH(QStringList, entries);
    MainWindow window;
    set_form(window, settings);
    QCOMPARE(window.collect_options(false), entries);
}

void TestCollection::settings_mode()
{
    MainWindow window;
    QCOMPARE(window.collect_options(true), untouched_settings());

    set_form(window, "flg_freq", 40);
    set_form(window, "flg_V", true);
    QStringList expected = untouched_settings();
    // The fixed positions are filled in before the prepend, which moves every line down by one.
    expected[0] = "V 1";
    expected[1] = "q 0";
    expected.prepend("freq 40");
    QCOMPARE(window.collect_options(true), expected);

    // The widgets added later give a line only when they differ from their
    // defaults, a button too, and after all the others.
    set_form(window, {{"flg_agga4", true}, {"ctrl_write_binary", true}, {"flg_binary", "a.bin"}});
    const QStringList lines = window.collect_options(true);
    QCOMPARE(lines.mid(lines.size() - 3),
             (QStringList{"agga4 1", "write_binary 1", "binary a.bin"}));
    // Choosing AGGA4 switched orva3 off. An older button still gets its line with 0, whereas the
    // untouched write_srec, added later, gets none.
    QVERIFY(lines.contains("orva3 0"));
    QVERIFY(!lines.contains("write_srec 0"));

    set_form(window, {{"flg_selfcheck", true}, {"ctrl_selfcheck_continue", true}});
    // The earlier line count serves as the starting index, so this also shows that the new lines
    // come after all the old ones.
    QCOMPARE(window.collect_options(true).mid(lines.size()),
             (QStringList{"selfcheck 1", "selfcheck_continue 1"}));
}

void TestCollection::input_files_come_first()
{
    MainWindow window;
    named<QListWidget>(window, "flg_input_files")->addItems({"b.o", "/x/a b.o"});
    set_form(window, "flg_o", "out.prom");
    // The files were added the other way round; the list sorts itself, and "/" comes before "b".
    // Each file is one entry, with the blank in its name left unquoted.
    QCOMPARE(window.collect_options(false),
             (QStringList{"input_files /x/a b.o", "input_files b.o", "o out.prom", "orva3"}));
}

void TestCollection::order_ignores_current_page()
{
    MainWindow window;
    // Fields on a tab page that is not current are hidden. Showing the window and visiting every
    // page checks that this neither drops nor reorders entries.
    window.show();
    set_form(window, "flg_freq", 40);
    set_form(window, "flg_ramcs", 2);
    set_form(window, "flg_nomsg", true);
    const QStringList expected{"freq 40", "orva3", "ramcs 2", "nomsg"};
    auto *tabs = named<QTabWidget>(window, "tabs");
    for (int page = tabs->count() - 1; page >= 0; --page) {
        tabs->setCurrentIndex(page);
        QCOMPARE(window.collect_options(false), expected);
    }
}

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after
// it.
QTEST_MAIN(TestCollection)
#include "test_collection.moc"
