// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Settings files of the real window: "&Save", "&Open", "&Clear" and the
// home settings file, in a temporary home folder.
#include "windowprobe.h"

#include "defspinbox.h"

#include <QListWidget>
#include <QStatusBar>

// Saves, opens and clears settings through the real window, with file dialogs and questions
// answered by a prepared object instead of a user. Most expectations are stated against the
// untouched form, either as its exact bytes or as the lines that were added and removed. The
// window also reads a settings file from the home folder when it is made and writes one when it is
// destroyed, so each test gets a fresh scratch home that must exist before the window and outlast
// it.
Q_DECLARE_METATYPE(FormSettings)

namespace
{

// The lines of a saved file that the untouched form does not have ("+")
// and the untouched form's lines that the file lacks ("-").
QStringList differences(const QByteArray &saved)
{
    // Whole lines are compared, so a changed value shows twice: mv8 set to 1 gives "-mv8 0" and
    // "+mv8 1". An option the untouched form does not save, such as freq, gives only a "+" line.
    const QStringList lines = QString::fromUtf8(saved).split(QLatin1Char('\n'));
    const QStringList base = untouched_settings();
    QStringList removed;
    QStringList added;
    for (const QString &line : base) {
        if (!lines.contains(line))
            removed << QLatin1Char('-') + line;
    }
    for (const QString &line : lines) {
        if (!base.contains(line))
            added << QLatin1Char('+') + line;
    }
    // Removed lines come first in the untouched order, then added ones in the order of the file,
    // so the rows also fix where a line is saved.
    return removed + added;
}

const QByteArray untouched_file = untouched_settings().join(QLatin1Char('\n')).toUtf8();

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // Without the fresh home a window would start from the settings that the window of an earlier
    // test wrote when it was destroyed.
    void init() { home.reset(new ScratchHome); }
    // Runs after the test's own windows are gone, so their write at exit still finds the scratch
    // home.
    void cleanup() { home.reset(); }
    void save_untouched_form();
    void open_data();
    void open();
    void open_failures();
    void refused_files_data();
    void refused_files();
    void round_trip_data();
    void round_trip();
    void save_failures();
    void clear_asks_first();
    void hex_mode_file_decodes_parameters();
    void home_file_restores_form();
    void home_file_written_at_exit();
    void home_file_failure_is_silent();

private:
    std::unique_ptr<ScratchHome> home;
};

void TestSettings::save_untouched_form()
{
    MainWindow window;
    DialogAnswers answers;
    answers.file_name = home_file(*home, "a.bootkiln");
    call(window, "save");
    QCOMPARE(file_bytes(answers.file_name), untouched_file);
    QCOMPARE(answers.filters, QStringList{"Bootkiln settings (*.bootkiln);;All files (*)"});
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("File saved"));
    QVERIFY(answers.messages.isEmpty());

    // Both changes have to vanish when the file just saved is opened, including freq, for which
    // that file has no line.
    set_form(window, "flg_freq", 40);
    set_form(window, "flg_mv8", true);
    call(window, "open");
    QCOMPARE(window.collect_options(true), untouched_settings());
}

void TestSettings::open_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("differences");
    QTest::newRow("one value") << QByteArray("freq 40") << QStringList{"+freq 40"};
    QTest::newRow("dashed name") << QByteArray("msoft-float 1")
                                 << QStringList{"-msoft-float 0", "+msoft-float 1"};
    QTest::newRow("blanks before the name")
        << QByteArray("  \tmv8 1") << QStringList{"-mv8 0", "+mv8 1"};
    // No flg_q or flg_v exists, so these names are looked up under the ctrl_ prefix.
    QTest::newRow("ctrl widget when no flg one")
        << QByteArray("q 0\nv 1") << QStringList{"-q 1", "-v 0", "+q 0", "+v 1"};
    QTest::newRow("table value to index") << QByteArray("ramsz 4096") << QStringList{"+ramsz 4096"};
    QTest::newRow("clamped to the range") << QByteArray("freq 5000") << QStringList{"+freq 1024"};
    // refresh belongs to the SDRAM group, so it is saved only because the second line switches
    // SDRAM on, although it comes after.
    QTest::newRow("floating value") << QByteArray("refresh 15.6\nnosdram 0")
                                    << QStringList{"-nosdram 1", "+nosdram 0", "+refresh 15.6"};
    // The combo box ends with no item selected and is saved with an empty value.
    QTest::newRow("no combo item selected") << QByteArray("baud 12345") << QStringList{"+baud "};
    QTest::newRow("hidden widget kept")
        << QByteArray("dsubaud 9600") << QStringList{"+dsubaud 9600"};
    QTest::newRow("duplicate files kept, sorted")
        << QByteArray("input_files b.o\ninput_files a.o\ninput_files a.o")
        << QStringList{"+input_files a.o", "+input_files a.o", "+input_files b.o"};
    // Just the first blank separates name from value; the second one already belongs to the file
    // name, as does the one at the end.
    QTest::newRow("free text kept as written")
        << QByteArray("o  my   out.prom ") << QStringList{"+o  my   out.prom "};
    QTest::newRow("address value simplified")
        << QByteArray("entry   0x40000000  ") << QStringList{"+entry 0x40000000"};
    // The whole line is dropped, not cut after the address, so nothing differs from the untouched
    // form.
    QTest::newRow("address with an option after it not applied")
        << QByteArray("entry 0x40000000 -o /some/file") << QStringList{};
    // The line for memcfg1 is ignored and the word is saved as computed from the parameters. Hex
    // mode also replaces the decoded parameters by the three words, hence the removed lines.
    QTest::newRow("register word with an option after it not applied")
        << QByteArray("hex_sta 1\nmemcfg1 1 --binary /x")
        << QStringList{"-hex_sta 0",          "-nosram 0",           "-rmw 0",
                       "-edac 0",             "-nosdram 1",          "+memcfg3 0x00185000",
                       "+memcfg1 0x10718022", "+memcfg2 0x08201020", "+hex_sta 1"};
    // The blank after the comma rules the list out, while the mp line before it still applies.
    QTest::newRow("address list with a blank not applied")
        << QByteArray("mp 1\nstack 0x1, 0x2") << QStringList{"-mp 0", "+mp 1"};
    QTest::newRow("file name that reads as an option not listed")
        << QByteArray("input_files -o\ninput_files a.o")
        << QStringList{"+input_files a.o"};
    // Switching SRAM off disables the group that ramsz belongs to, so its value is not written.
    QTest::newRow("disabled group not saved")
        << QByteArray("ramsz 4096\nnosram 1") << QStringList{"-nosram 0", "+nosram 1"};
    // The name =mv8 is unknown, so that line is skipped; the carriage returns must not end up in
    // the values.
    QTest::newRow("CRLF, blank, comment and unknown lines")
        << QByteArray("freq 40\r\n\r\n# note\r\nnosuch 1\r\n=mv8 1\r\nmv8 1\r\n")
        << QStringList{"-mv8 0", "+freq 40", "+mv8 1"};
    // Choosing AGGA4 turns orva3 off, and the options tied to orva3 are no longer saved. The new
    // line follows all the older ones.
    QTest::newRow("AGGA4, added later, at the end")
        << QByteArray("agga4 1")
        << QStringList{"-orva3 1", "-hex_ddr 0", "-hex_sta 0", "-nosram 0",   "-rmw 0",
                       "-edac 0",  "-spimeas 0", "-nosdram 1", "-dsubreak 0", "-dsutrace 0",
                       "-nopnp 0", "+orva3 0",   "+agga4 1"};
    QTest::newRow("other outputs")
        << QByteArray("write_binary 1\nbinary out.bin\nwrite_srec 1\nsrec my  out.srec")
        << QStringList{"+write_binary 1", "+binary out.bin", "+write_srec 1", "+srec my  out.srec"};
    QTest::newRow("output name without its check box not saved")
        << QByteArray("binary out.bin\nnocache 1") << QStringList{"+nocache 1"};
    QTest::newRow("the image check, its word and the smallest image")
        << QByteArray("selfcheck 1\nselfcheck_continue 1\nmaxcomp 1")
        << QStringList{"+maxcomp 1", "+selfcheck 1", "+selfcheck_continue 1"};
    // Neither line leaves a trace: the choice needs selfcheck, and the watchdog needs the ERC32.
    QTest::newRow("the choice after a failed check not saved without the check")
        << QByteArray("selfcheck_continue 1\nwatchdog 1") << QStringList{};
    QTest::newRow("the smallest image not saved with no compression")
        << QByteArray("maxcomp 1\nnocomp 1") << QStringList{"-nocomp 0", "+nocomp 1"};
    QTest::newRow("the ERC32's watchdog")
        << QByteArray("erc32 1\nwatchdog 1")
        << QStringList{"-erc32 0",    "-orva3 1", "-hex_ddr 0", "-hex_sta 0", "-nosram 0",
                       "-rmw 0",      "-edac 0",  "-spimeas 0", "-nosdram 1", "-dsubreak 0",
                       "-dsutrace 0", "-nopnp 0", "+erc32 1",   "+orva3 0",   "+watchdog 1"};
    // With no blank the value is the whole text freq=40, which is no number, and the box ends at
    // its special text Default. The untouched form saves no freq line at all, so this counts as
    // added.
    QTest::newRow("name without blank reads the whole line")
        << QByteArray("freq=40") << QStringList{"+freq Default"};
}

// Every row opens its file on a changed form: opening resets first.
void TestSettings::open()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, differences);
    MainWindow window;
    DialogAnswers answers;
    // None of these three is expected in a row's list unless its file sets it, so a value left
    // over from before the opening would show up.
    set_form(window, {{"flg_freq", 30}, {"flg_dump", true}, {"flg_o", "x"}});

    answers.file_name = home_file(*home, "in.bootkiln");
    write_bytes(answers.file_name, file);
    call(window, "open");
    QVERIFY(answers.messages.isEmpty());

    answers.file_name = home_file(*home, "out.bootkiln");
    call(window, "save");
    // The QFETCH variable hides the function of the same name, hence the leading colons. Joining
    // the lists puts all lines into the failure message.
    QCOMPARE(::differences(file_bytes(answers.file_name)).join(", "), differences.join(", "));
}

void TestSettings::open_failures()
{
    MainWindow window;
    DialogAnswers answers;
    set_form(window, "flg_freq", 40);

    // An empty name stands for a cancelled dialog. The single message expected below shows that
    // cancelling said nothing.
    answers.file_name.clear();
    call(window, "open");
    answers.file_name = home_file(*home, "missing.bootkiln");
    call(window, "open");
    QCOMPARE(answers.messages, QStringList{"Application|Cannot read file " + answers.file_name +
                                           ":\nNo such file or directory."});
    // Opening resets the form, so a failed opening has to stop before the reset for freq to
    // survive.
    QCOMPARE(window.collect_options(false), (QStringList{"freq 40", "orva3"}));
}

void TestSettings::refused_files_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QByteArray random(4096, '\0');
    // A fixed seed gives the same bytes in every run. The high byte is taken because the low bits
    // of such a generator repeat after short periods.
    quint32 seed = 12345;
    for (char &byte : random) {
        seed = seed * 1103515245u + 12345u;
        byte = char(seed >> 24);
    }
    QTest::newRow("random bytes") << random << "not a text file";
    QTest::newRow("text of unknown keys")
        << QByteArray("[section]\ncolour = blue\nnosuch 1\n") << "no line in it is a setting of this form";
    QTest::newRow("empty file") << QByteArray() << "no line in it is a setting of this form";
    // The length is needed because the text holds a zero byte: 8 bytes up to the line break, the
    // zero, and 5 for "mv8 1" make 14. Without it the array would end at the zero and be a valid
    // file.
    QTest::newRow("settings after a zero byte")
        << QByteArray("freq 40\n\0mv8 1", 14) << "not a text file";
    // Starts with a valid setting, so the size of 1 MiB plus 8 bytes is what gets it refused.
    QTest::newRow("too large") << QByteArray("freq 40\n") + QByteArray(1024 * 1024, ' ')
                               << "larger than a settings file can be";
    // For this row and the next the bytes are unused; the test picks the path by the row's name.
    QTest::newRow("folder") << QByteArray() << "not a regular file";
    QTest::newRow("device") << QByteArray() << "not a regular file";
}

// A refused file leaves the form (file list included) as it was, with one
// message naming the file, and the title as it was.
void TestSettings::refused_files()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    MainWindow window;
    DialogAnswers answers;
    set_form(window, {{"flg_freq", 30}, {"flg_dump", true}, {"flg_o", "x"}});
    named<QListWidget>(window, "flg_input_files")->addItem("a.o");
    // Taken with the file list filled, so the comparison below also covers the list.
    const QStringList before = window.collect_options(true);

    const QString tag = QTest::currentDataTag();
    if (tag == "folder") {
        answers.file_name = home_file(*home, "folder.bootkiln");
        QVERIFY(QDir().mkdir(answers.file_name));
    } else if (tag == "device") {
        // Reading this device never reaches an end, so it has to be refused before its content is
        // read.
        answers.file_name = "/dev/zero";
    } else {
        answers.file_name = home_file(*home, "bad.bootkiln");
        write_bytes(answers.file_name, bytes);
    }
    call(window, "open");
    QCOMPARE(answers.messages,
             QStringList{"Application|Cannot read file " + answers.file_name + ":\n" + reason + "."});
    QCOMPARE(window.collect_options(true), before);
    QCOMPARE(window.windowTitle(), QStringLiteral("Boot Kiln 2"));
}

// Whatever the form holds, saving, opening and saving again gives the same
// bytes.
void TestSettings::round_trip_data()
{
    QTest::addColumn<FormSettings>("settings");
    QTest::newRow("untouched") << FormSettings{};
    // An empty word must come back empty and not be filled with a computed one.
    QTest::newRow("empty register word in hex mode")
        << FormSettings{{"ctrl_hex_sta", true}, {"flg_memcfg2", ""}};
    QTest::newRow("empty DDR word in hex mode")
        << FormSettings{{"ctrl_hex_ddr", true}, {"flg_ddrspa_cfg1", ""}};
    QTest::newRow("typed register words")
        << FormSettings{{"ctrl_hex_sta", true}, {"flg_memcfg1", "x12"}, {"flg_memcfg3", "0"}};
    QTest::newRow("blanks in free text") << FormSettings{{"flg_o", "  my  image.prom "},
                                                          {"flg_ccprefix", " "}};
    // The frequency 0 is shown as a text, which has to be read back as the same special value.
    // SDRAM is switched on so that refresh is saved.
    QTest::newRow("special value and floating values")
        << FormSettings{{"flg_freq", 0}, {"ctrl_nosdram", false}, {"flg_refresh", 15.6}};
    // These boxes hold an index into a table, while the file stores the table value, so both
    // conversions are covered.
    QTest::newRow("table boxes") << FormSettings{{"ctrl_ramsz", 15}, {"flg_col", 3},
                                                 {"flg_romsize", 0}, {"flg_ramwidth", 3}};
    QTest::newRow("ERC32 with address lists")
        << FormSettings{{"flg_erc32", true}, {"flg_mp", true}, {"flg_entry", "0x1,0x2"},
                        {"flg_stack", "0x3,,0x4"}};
    QTest::newRow("AGGA4 and the other outputs")
        << FormSettings{{"flg_agga4", true},          {"ctrl_write_binary", true},
                        {"flg_binary", " a  b.bin"}, {"ctrl_write_srec", true},
                        {"flg_srec", "c.srec"},       {"flg_uart", "0x80000400"}};
    QTest::newRow("ERC32 with every later check box")
        << FormSettings{{"flg_erc32", true},
                        {"flg_maxcomp", true},
                        {"flg_selfcheck", true},
                        {"ctrl_selfcheck_continue", true},
                        {"flg_watchdog", true}};
    // Index -1 leaves the combo box without a selection, which is saved as an empty value and must
    // be read back as none.
    QTest::newRow("boot initialisation")
        << FormSettings{{"flg_noinit", true}, {"flg_baud", -1}, {"flg_dsubaud", 3}};
}

void TestSettings::round_trip()
{
    QFETCH(FormSettings, settings);
    MainWindow window;
    DialogAnswers answers;
    set_form(window, settings);
    // The double blank and the one at the end belong to the names and must survive.
    named<QListWidget>(window, "flg_input_files")->addItems({"/tmp/a  b.o", "c.o "});

    answers.file_name = home_file(*home, "first.bootkiln");
    call(window, "save");
    // Reads back the file just saved, since the prepared name has not changed yet. A line lost in
    // either direction would then be missing from the second file.
    call(window, "open");
    answers.file_name = home_file(*home, "second.bootkiln");
    call(window, "save");
    QVERIFY(answers.messages.isEmpty());
    QCOMPARE(QString::fromUtf8(file_bytes(answers.file_name)),
             QString::fromUtf8(file_bytes(home_file(*home, "first.bootkiln"))));
}

void TestSettings::save_failures()
{
    MainWindow window;
    DialogAnswers answers;

    // The cancelled dialog: nothing is written and nothing said.
    answers.file_name.clear();
    call(window, "save");
    QVERIFY(answers.messages.isEmpty());

    answers.file_name = home_file(*home, "missing/a.bootkiln");
    call(window, "save");
    QCOMPARE(answers.messages, QStringList{"Application|Cannot write file " + answers.file_name +
                                           ":\nNo such file or directory."});
    // A failed save must not claim "File saved".
    QCOMPARE(window.statusBar()->currentMessage(), QString());
}

void TestSettings::clear_asks_first()
{
    MainWindow window;
    DialogAnswers answers;
    set_form(window, {{"flg_freq", 40}, {"flg_erc32", true}, {"flg_o", "x"}});
    const QStringList changed = window.collect_options(true);

    // Answering no has to leave each value alone; the question itself is recorded as a message.
    answers.answer_yes = false;
    call(window, "clear_ui");
    QCOMPARE(answers.messages,
             QStringList{"bootkiln|This will reset all current settings to their default "
                         "values\n\nAre you sure you want to continue?"});
    QCOMPARE(window.collect_options(true), changed);

    answers.answer_yes = true;
    call(window, "clear_ui");
    // The untouched state includes the processor choice and the groups that ERC32 had disabled.
    QCOMPARE(window.collect_options(true), untouched_settings());
}

void TestSettings::hex_mode_file_decodes_parameters()
{
    MainWindow window;
    DialogAnswers answers;
    // The first two are indexes, shown as 4096 and 10 further down. They are set before hex mode,
    // so the register words are computed from them.
    set_form(window, {{"ctrl_ramsz", 9}, {"flg_romws", 5}, {"ctrl_hex_sta", true}});
    answers.file_name = home_file(*home, "hex.bootkiln");
    call(window, "save");
    const QStringList lines = QString::fromUtf8(file_bytes(answers.file_name)).split('\n');
    QVERIFY(lines.contains("hex_sta 1"));
    // Three words, each with exactly eight lowercase hex digits; the parameters themselves must be
    // absent, as the next check shows.
    QCOMPARE(lines.filter(QRegularExpression("^memcfg[123] 0x[0-9a-f]{8}$")).size(), 3);
    QVERIFY(lines.filter(QRegularExpression("^(ramsz|romws) ")).isEmpty());

    call(window, "clear_ui");
    // Proves that the reset took place, so the 4096 read below can only come from decoding the
    // words in the file.
    QCOMPARE(named<QSpinBox>(window, "ctrl_ramsz")->cleanText(), QStringLiteral("2048"));
    call(window, "open");
    QCOMPARE(named<QSpinBox>(window, "ctrl_ramsz")->cleanText(), QStringLiteral("4096"));
    QCOMPARE(named<QSpinBox>(window, "flg_romws")->cleanText(), QStringLiteral("10"));
}

void TestSettings::home_file_restores_form()
{
    // Written before the window is made, because the window reads it during construction.
    write_bytes(home_file(*home, ".bootkiln"), "freq 40\nramsz 4096\n");
    MainWindow window;
    // The SRAM size is missing here although it was read: with false as argument the list leaves
    // it out, and it reaches the generator as -ramsize instead.
    QCOMPARE(window.collect_options(false), (QStringList{"freq 40", "orva3"}));
    // Loading changes the value but not the default, which "&Clear" still needs.
    QCOMPARE(named<DefSpinBox>(window, "flg_freq")->default_value, 50);
    QCOMPARE(named<QSpinBox>(window, "ctrl_ramsz")->cleanText(), QStringLiteral("4096"));
    QCOMPARE(window.build_arguments(), (QStringList{"-freq", "40", "-orva3", "-ramsize", "4096"}));
}

void TestSettings::home_file_written_at_exit()
{
    {
        // The inner block destroys the window, and that is what writes the file.
        MainWindow window;
        set_form(window, "flg_freq", 40);
    }
    // The changed freq comes first, followed by every line of the untouched form.
    QCOMPARE(file_bytes(home_file(*home, ".bootkiln")), "freq 40\n" + untouched_file);

    MainWindow window;
    QCOMPARE(window.collect_options(false), (QStringList{"freq 40", "orva3"}));
}

void TestSettings::home_file_failure_is_silent()
{
    // A folder under the name of the settings file makes both the reading at start and the writing
    // at exit fail.
    QVERIFY(QDir().mkdir(home_file(*home, ".bootkiln")));
    DialogAnswers answers;
    {
        MainWindow window;
        set_form(window, "flg_freq", 40);
    }
    QVERIFY(answers.messages.isEmpty());
    // The folder must still be there, neither replaced nor removed by the attempt to save.
    QVERIFY(QFileInfo(home_file(*home, ".bootkiln")).isDir());
}

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
