// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The enabling rules, the -noinit/-bdinit pair and the input file list of
// the real window.
#include "windowprobe.h"

#include <QCheckBox>
#include <QListWidget>

// Lets FormSettings travel through a test data column and QFETCH.
Q_DECLARE_METATYPE(FormSettings)

namespace
{

// The ERC32 row expects this whole list disabled, the AGGA4 row the list without flg_uart and
// lbl_uart. A name added here therefore changes what both rows expect.
const QStringList family_ruled = {"grp_hex",      "ctrl_hex_sta", "grp_hex_sta", "grp_ram",
                                  "grp_sdram",    "grp_rom",      "grp_io",      "flg_nosram",
                                  "ctrl_nosdram", "flg_edac",     "flg_rmw",     "flg_spimeas",
                                  "ctrl_hex_ddr", "grp_hex_ddr",  "grp_ddr",     "grp_dsu3",
                                  "grp_pnp",      "flg_uart",     "lbl_uart",    "flg_nocache"};

// Disabled in the untouched form: the watchdog but on ERC32, and the choice
// after a failed image check until the check is on.
const QStringList off_by_default = {"ctrl_selfcheck_continue", "flg_watchdog"};

// The widgets that disabled_widgets() looks at; a change in one that is not listed goes unnoticed.
// This list is built from the two above and has to follow them, since constants of one source file
// are initialized in the order they are written.
const QStringList ruled = family_ruled + off_by_default + QStringList{"flg_maxcomp"};

QStringList disabled_widgets(const MainWindow &window)
{
    QStringList disabled;
    for (const QString &name : ruled) {
        // isEnabled() is also false for a widget whose parent is disabled, so a rule that switches
        // off a group shows on the listed widgets inside it too.
        if (!named(window, name)->isEnabled())
            disabled << name;
    }
    disabled.sort();
    return disabled;
}

// The entries in row order, so that a comparison checks the sorting as well as the content.
QStringList items(const MainWindow &window)
{
    QStringList texts;
    const auto *list = named<QListWidget>(window, "flg_input_files");
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

} // namespace

// init() and cleanup() run around each test function and each data row. The scratch home is thus
// made before a test builds its window, and dropped after that window, a local variable, is gone.
class TestEnabling : public QObject
{
    Q_OBJECT

private slots:
    void init() { home.reset(new ScratchHome); }
    void cleanup() { home.reset(); }
    void rules_data();
    void rules();
    void noinit_checks_bdinit();
    void output_boxes_switch_their_file_names();
    void one_processor_of_four();
    void add_files();
    void remove_selected();

private:
    std::unique_ptr<ScratchHome> home;
};

// Each row gives the settings to make in a fresh window and the full list of ruled widgets that
// must then be disabled. The untouched form has five: three groups and the two of off_by_default.
// The other rows are best read as differences from that.
void TestEnabling::rules_data()
{
    QTest::addColumn<FormSettings>("settings");
    QTest::addColumn<QStringList>("disabled");
    QTest::newRow("untouched") << FormSettings{}
                               << QStringList{"grp_hex_ddr", "grp_hex_sta", "grp_sdram"} +
                                      off_by_default;
    // flg_watchdog is left out of the expected list, as this is the one choice that enables it.
    QTest::newRow("ERC32: its watchdog, nothing of the table")
        << FormSettings{{"flg_erc32", true}}
        << family_ruled + QStringList{"ctrl_selfcheck_continue"};
    QTest::newRow("ORVA2") << FormSettings{{"flg_orva2", true}}
                           << QStringList{"ctrl_hex_ddr", "flg_spimeas", "flg_uart",    "grp_ddr",
                                          "grp_dsu3",     "grp_hex_ddr", "grp_hex_sta", "grp_pnp",
                                          "grp_sdram",    "lbl_uart"} +
                                  off_by_default;
    // Starts from the whole table and takes out the console address and its label. The watchdog
    // stays disabled here, unlike with ERC32.
    QStringList agga4 = family_ruled + off_by_default;
    agga4.removeAll("flg_uart");
    agga4.removeAll("lbl_uart");
    QTest::newRow("AGGA4: its console address, nothing else of the table")
        << FormSettings{{"flg_agga4", true}} << agga4;
    // The expected list equals that of the untouched form, so nothing that the first processor
    // disabled may stay behind. The next row asks the same of ERC32.
    QTest::newRow("AGGA4 and back to ORVA3 through reset")
        << FormSettings{{"flg_agga4", true}, {"flg_orva3", true}}
        << QStringList{"grp_hex_ddr", "grp_hex_sta", "grp_sdram"} + off_by_default;
    QTest::newRow("ERC32 and back to ORVA3")
        << FormSettings{{"flg_erc32", true}, {"flg_orva3", true}}
        << QStringList{"grp_hex_ddr", "grp_hex_sta", "grp_sdram"} + off_by_default;
    // The two ways to describe static memory exclude each other: grp_hex_sta leaves the list, and
    // seven widgets for the single settings join it.
    QTest::newRow("static memory as hex")
        << FormSettings{{"ctrl_hex_sta", true}}
        << QStringList{"ctrl_nosdram", "flg_edac", "flg_nosram", "flg_rmw",  "grp_hex_ddr",
                       "grp_io",       "grp_ram",  "grp_rom",    "grp_sdram"} +
               off_by_default;
    QTest::newRow("DDR as hex") << FormSettings{{"ctrl_hex_ddr", true}}
                                << QStringList{"grp_ddr", "grp_hex_sta", "grp_sdram"} +
                                       off_by_default;
    QTest::newRow("no SRAM") << FormSettings{{"flg_nosram", true}}
                             << QStringList{"grp_hex_ddr", "grp_hex_sta", "grp_ram", "grp_sdram"} +
                                    off_by_default;
    // The box says no SDRAM, so clearing it is what enables grp_sdram.
    QTest::newRow("SDRAM on") << FormSettings{{"ctrl_nosdram", false}}
                              << QStringList{"grp_hex_ddr", "grp_hex_sta"} + off_by_default;
    QTest::newRow("multiprocessor with plug and play")
        << FormSettings{{"flg_mp", true}}
        << QStringList{"flg_uart", "grp_hex_ddr", "grp_hex_sta", "grp_sdram", "lbl_uart"} +
               off_by_default;
    // With flg_nopnp added, flg_uart and lbl_uart come back and the list is that of the untouched
    // form again.
    QTest::newRow("multiprocessor without plug and play")
        << FormSettings{{"flg_mp", true}, {"flg_nopnp", true}}
        << QStringList{"grp_hex_ddr", "grp_hex_sta", "grp_sdram"} + off_by_default;
    QTest::newRow("no compression takes out the smallest image")
        << FormSettings{{"flg_nocomp", true}}
        << QStringList{"flg_maxcomp", "grp_hex_ddr", "grp_hex_sta", "grp_sdram"} + off_by_default;
    QTest::newRow("the image check lets its mismatch be chosen")
        << FormSettings{{"flg_selfcheck", true}}
        << QStringList{"flg_watchdog", "grp_hex_ddr", "grp_hex_sta", "grp_sdram"};
}

void TestEnabling::rules()
{
    QFETCH(FormSettings, settings);
    QFETCH(QStringList, disabled);
    MainWindow window;
    set_form(window, settings);
    // The rows append off_by_default behind their own names, so they need the same sorting that
    // disabled_widgets() gives its result.
    disabled.sort();
    QCOMPARE(disabled_widgets(window), disabled);
}

void TestEnabling::noinit_checks_bdinit()
{
    MainWindow window;
    auto *bdinit = named<QCheckBox>(window, "flg_bdinit");
    set_form(window, "flg_noinit", true);
    // isChecked() is also true for a partly checked box, so this check rules out just the empty
    // state; isTristate() shows that the third state can be chosen.
    QVERIFY(bdinit->isChecked());
    QVERIFY(bdinit->isTristate());
    set_form(window, "flg_noinit", false);
    // Clearing flg_noinit takes away the third state but leaves the box checked, so bdinit remains
    // among the collected options. orva3 is there as the default processor.
    QVERIFY(bdinit->isChecked());
    QVERIFY(!bdinit->isTristate());
    QCOMPARE(window.collect_options(false), (QStringList{"orva3", "bdinit"}));
}

void TestEnabling::output_boxes_switch_their_file_names()
{
    MainWindow window;
    for (const auto &[box, file] :
         {std::pair("ctrl_write_binary", "flg_binary"), std::pair("ctrl_write_srec", "flg_srec")}) {
        // The second pair runs in the same window, after the first box has been cleared again.
        QVERIFY(!named(window, file)->isEnabled());
        set_form(window, box, true);
        QVERIFY(named(window, file)->isEnabled());
        set_form(window, box, false);
        QVERIFY(!named(window, file)->isEnabled());
    }
}

// AGGA4 stands apart from the other three buttons, yet the four are one
// choice, and Clear goes back to ORVA3.
void TestEnabling::one_processor_of_four()
{
    MainWindow window;
    const QStringList buttons{"flg_orva3", "flg_orva2", "flg_erc32", "flg_agga4"};
    // Collects whatever is checked among the four, so two buttons on at once, or none, fail the
    // comparison as surely as the wrong one.
    const auto chosen = [&] {
        QStringList on;
        for (const QString &name : buttons) {
            if (named<QAbstractButton>(window, name)->isChecked())
                on << name;
        }
        return on;
    };
    // The order enters flg_agga4 from two different buttons and leaves it to two others, so the
    // exclusion is tried in both directions.
    for (const QString &name : QStringList{"flg_agga4", "flg_erc32", "flg_agga4", "flg_orva2"}) {
        set_form(window, name, true);
        QCOMPARE(chosen(), QStringList{name});
    }
    set_form(window, "flg_agga4", true);
    window.reset_to_defaults();
    QCOMPARE(chosen(), QStringList{"flg_orva3"});
}

void TestEnabling::add_files()
{
    MainWindow window;
    DialogAnswers answers;

    answers.file_names = {"m.o"};
    call(window, "add");
    // One entry after one call: the dialog opened once, with this title and these filters.
    QCOMPARE(answers.filters,
             QStringList{"Select one or more files to open|"
                         "All files (*);;Object files (*.o);;Executables (*.exe)"});

    // m.o is in the list already. Adding four names to one must give four entries, not five, in
    // sorted order; the slash sorts before the letters.
    answers.file_names = {"z.o", "a.o", "m.o", "/abs/b c.o"};
    call(window, "add");
    QCOMPARE(items(window), (QStringList{"/abs/b c.o", "a.o", "m.o", "z.o"}));

    // An empty answer is what a cancelled file dialog returns; the list must stay as it was.
    answers.file_names = {};
    call(window, "add");
    QCOMPARE(items(window).size(), 4);
}

void TestEnabling::remove_selected()
{
    MainWindow window;
    auto *list = named<QListWidget>(window, "flg_input_files");
    list->addItems({"a.o", "b.o", "c.o", "d.o"});

    call(window, "remove");
    QCOMPARE(items(window).size(), 4);

    // Rows 0, 2 and 3 are picked because removal shifts what follows: once a.o is gone, c.o is row
    // 1 and d.o row 2. Code that went on with the old row numbers would miss an entry or remove
    // b.o.
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    list->item(3)->setSelected(true);
    call(window, "remove");
    QCOMPARE(items(window), QStringList{"b.o"});
}

QTEST_MAIN(TestEnabling)
#include "test_enabling.moc"
