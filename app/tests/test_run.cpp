// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The "&Run" button, the argument list and the output console, with the
// stand-in generator of standin/ on the search path.
#include "windowprobe.h"

#include <QBuffer>
#include <QListWidget>
#include <QStatusBar>
#include <QTabWidget>

Q_DECLARE_METATYPE(FormSettings)

namespace
{

using Environment = QList<QPair<QByteArray, QByteArray>>;

const char *const standin_variables[] = {"STANDIN_ARGS", "STANDIN_STDOUT", "STANDIN_STDERR",
                                         "STANDIN_EXIT", "STANDIN_WAIT",   "STANDIN_CRASH"};

// What the pane echoes for a form with a.o as its only change. The echo names the bare program,
// while the line before it gives the full path.
const QString untouched_echo = QStringLiteral("darkGreen|> bootkiln -orva3 -ramsize 2048 a.o");

// The line before the echo on the first run after start.
QString running_line(const QString &program)
{
    // The folder is read at the time of the call, so the expectation holds wherever the test is
    // started.
    return "darkGreen|Running " + program + " in " + QDir::currentPath();
}

// STANDIN_DIR must be a string literal from the build, as it is joined here with the literal that
// follows it.
const QString standin = QStringLiteral(STANDIN_DIR "/bootkiln");

} // namespace

// The macro must stand outside the unnamed namespace, as it specializes a template of Qt, and
// before the first addColumn that uses the type.
Q_DECLARE_METATYPE(Environment)

class TestRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { original_path = qgetenv("PATH"); }
    void init();
    void cleanup();
    void arguments_data();
    void arguments();
    void console_data();
    void console();
    void refusals_data();
    void refusals();
    void file_values_data();
    void file_values();
    void missing_generator();
    void buttons_follow_the_run();
    void generator_from_search_path();
    void save_log();

private:
    // Presses "&Run" and waits until the generator has ended or failed.
    void run(MainWindow &window);
    QStringList recorded_arguments() const;

    QByteArray original_path;
    // Lives from init() to cleanup(), so a window local to a test is destroyed while its home
    // still exists.
    std::unique_ptr<ScratchHome> home;
};

void TestRun::init()
{
    // The new home is made before reset() would delete an old one; cleanup() has already emptied
    // the pointer, so two homes never overlap.
    home.reset(new ScratchHome);
    // Built from the saved path, not the current one, so the value does not grow from test to
    // test.
    qputenv("PATH", QByteArray(STANDIN_DIR) + ':' + original_path);
    for (const char *name : standin_variables)
        qunsetenv(name);
    // Has to follow the loop, which unsets this variable as well. Since the file lies in the fresh
    // home, a missing file means that nothing ran in this test.
    qputenv("STANDIN_ARGS", QFile::encodeName(home_file(*home, "arguments")));
}

void TestRun::cleanup()
{
    for (const char *name : standin_variables)
        qunsetenv(name);
    // Also undoes the path that missing_generator() sets.
    qputenv("PATH", original_path);
    home.reset();
}

void TestRun::run(MainWindow &window)
{
    // The spies must exist before the click, or a signal sent during it would be missed.
    QProcess &process = MainWindowProbe::process(&window);
    QSignalSpy finished(&process, &QProcess::finished);
    QSignalSpy failed(&process, &QProcess::errorOccurred);
    named<QAbstractButton>(window, "ui_run")->click();
    // A program that fails to start sends errorOccurred but no finished, so waiting for finished
    // alone would use up the 10 seconds. The state check keeps an error in a process that still
    // runs from ending the wait early.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0 ||
                                 (failed.count() > 0 && process.state() == QProcess::NotRunning),
                             10000);
}

QStringList TestRun::recorded_arguments() const
{
    const QByteArray bytes = file_bytes(home_file(*home, "arguments"));
    // Kept apart from a run without arguments: an empty file splits into one empty string, which
    // is removed below, and gives an empty list.
    if (bytes == "<missing>")
        return {"<not run>"};
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // Each argument ends with a newline, so a and b are stored as "a\nb\n" and split into a, b and
    // an empty string; the last one is no argument.
    lines.removeLast();
    return lines;
}

// Rows name widgets by object name, with the value to set. The expected lists are sorted as
// strings, so -ramrws precedes -ramsize and -ramws follows it.
void TestRun::arguments_data()
{
    QTest::addColumn<FormSettings>("settings");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("arguments");
    const QStringList a{"a.o"};
    QTest::newRow("untouched form")
        << FormSettings{} << a << QStringList{"-orva3", "-ramsize", "2048", "a.o"};
    QTest::newRow("value option before the file")
        << FormSettings{{"flg_freq", 40}} << a
        << QStringList{"-freq", "40", "-orva3", "-ramsize", "2048", "a.o"};
    // The SDRAM total is one bank of 512, which only shows once the box that switches SDRAM off is
    // cleared.
    QTest::newRow("SDRAM total") << FormSettings{{"ctrl_nosdram", false}} << a
                                 << QStringList{"-orva3", "-ramsize", "2048",
                                                "-sdram", "512",      "a.o"};
    // The -nosram option is passed itself and also takes the -ramsize pair away.
    QTest::newRow("no SRAM") << FormSettings{{"flg_nosram", true}} << a
                             << QStringList{"-nosram", "-orva3", "a.o"};
    QTest::newRow("equal wait states merged")
        << FormSettings{{"flg_ramwws", 2}, {"flg_ramrws", 2}} << a
        << QStringList{"-orva3", "-ramsize", "2048", "-ramws", "2", "a.o"};
    QTest::newRow("different wait states kept")
        << FormSettings{{"flg_ramwws", 1}, {"flg_ramrws", 2}} << a
        << QStringList{"-orva3", "-ramrws", "2", "-ramsize", "2048", "-ramwws", "1", "a.o"};
    // The other wait state stays at its default and gives no entry, so there is nothing to merge
    // with.
    QTest::newRow("one wait state changed")
        << FormSettings{{"flg_ramwws", 3}} << a
        << QStringList{"-orva3", "-ramsize", "2048", "-ramwws", "3", "a.o"};
    // The box holds an index, not the column count: 2 stands for 1024 and is passed as 10.
    QTest::newRow("column 1024 is 10 bits")
        << FormSettings{{"ctrl_nosdram", false}, {"flg_col", 2}} << a
        << QStringList{"-col", "10", "-orva3", "-ramsize", "2048", "-sdram", "512", "a.o"};
    QTest::newRow("column 4096 is 11 bits")
        << FormSettings{{"ctrl_nosdram", false}, {"flg_col", 3}} << a
        << QStringList{"-col", "11", "-orva3", "-ramsize", "2048", "-sdram", "512", "a.o"};
    QTest::newRow("multiprocessor lists")
        << FormSettings{{"flg_mp", true},
                        {"flg_entry", "0x40000000,0x40100000"},
                        {"flg_stack", "0x40ff0000,0x40fe0000"}}
        << a << QStringList{"-mp",      "-mpentry", "2",          "0x40000000", "0x40100000",
                            "-mpstack", "2",        "0x40ff0000", "0x40fe0000", "-orva3",
                            "-ramsize", "2048",     "a.o"};
    // With plug and play on, the UART list is neither passed nor compared.
    QTest::newRow("multiprocessor with plug and play ignores the UART list")
        << FormSettings{{"flg_uart", "0x1"},
                        {"flg_mp", true},
                        {"flg_entry", "0x0"},
                        {"flg_stack", "0x1000"}}
        << a << QStringList{"-mp",    "-mpentry", "1",        "0x0",  "-mpstack", "1",
                            "0x1000", "-orva3",   "-ramsize", "2048", "a.o"};
    // The total is still 2 banks of 2048, hence 4096, and -erc32 takes the place of -orva3.
    QTest::newRow("ERC32 still passes the SRAM total of the disabled group")
        << FormSettings{{"flg_erc32", true}, {"flg_ramcs", 2}} << a
        << QStringList{"-erc32", "-ramsize", "4096", "a.o"};
    // The two outputs take double dashes and so sort first. A name with a blank has to arrive as
    // one argument.
    QTest::newRow("AGGA4 with both other outputs, names kept whole")
        << FormSettings{{"flg_agga4", true},
                        {"ctrl_write_binary", true},
                        {"flg_binary", "my image.bin"},
                        {"ctrl_write_srec", true},
                        {"flg_srec", "image.srec"},
                        {"flg_uart", "0x80000400"}}
        << a << QStringList{"--binary", "my image.bin", "--srec", "image.srec", "-agga4",
                            "-ramsize", "2048",         "-uart",  "0x80000400", "a.o"};
    QTest::newRow("no caches") << FormSettings{{"flg_nocache", true}} << a
                               << QStringList{"-nocache", "-orva3", "-ramsize", "2048", "a.o"};
    // The word stop is what the check passes while the box for continuing is left alone.
    QTest::newRow("the image check names its word")
        << FormSettings{{"flg_selfcheck", true}, {"flg_maxcomp", true}} << a
        << QStringList{"-maxcomp", "-orva3", "-ramsize", "2048", "-selfcheck", "stop", "a.o"};
    // A bare -selfcheck would take the file for its word.
    QTest::newRow("the image check's word before a file named like one")
        << FormSettings{{"flg_selfcheck", true}, {"ctrl_selfcheck_continue", true}}
        << QStringList{"continue"}
        << QStringList{"-orva3", "-ramsize", "2048", "-selfcheck", "continue", "continue"};
    QTest::newRow("the ERC32's watchdog")
        << FormSettings{{"flg_erc32", true}, {"flg_watchdog", true}} << a
        << QStringList{"-erc32", "-ramsize", "2048", "-watchdog", "a.o"};
    // The files arrive sorted, not in the order added: the slash of /tmp sorts before the b of
    // b.o.
    QTest::newRow("paths keep their blanks")
        << FormSettings{{"flg_o", "my image.prom"}, {"flg_ccprefix", "sparc elf"}}
        << QStringList{"b.o", "/tmp/my app.o"}
        << QStringList{"-ccprefix", "sparc elf",     "-o", "my image.prom", "-orva3", "-ramsize",
                       "2048",      "/tmp/my app.o", "b.o"};
}

void TestRun::arguments()
{
    QFETCH(FormSettings, settings);
    QFETCH(QStringList, files);
    QFETCH(QStringList, arguments);
    MainWindow window;
    set_form(window, settings);
    named<QListWidget>(window, "flg_input_files")->addItems(files);
    run(window);
    QCOMPARE(recorded_arguments(), arguments);
    // Paragraph 0 names the program on a window's first run, so the echo is paragraph 1. The echo
    // joins the arguments with single blanks and no quotes; value() gives an empty string if the
    // pane is shorter.
    QCOMPARE(pane_paragraphs(window).value(1), "darkGreen|> bootkiln " + arguments.join(' '));
}

void TestRun::console_data()
{
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QStringList>("paragraphs");
    // Ends with an empty paragraph, since the final message is followed by a line break.
    const QStringList normal_end{"darkGreen|Bootkiln exited normally", "darkGreen|"};
    QTest::newRow("two lines in one chunk")
        << Environment{{"STANDIN_STDOUT", "one\\ntwo\\n"}}
        << QStringList{"black|one", "black|two", "black|", "darkRed|"} + normal_end;
    // Text after the zero byte is dropped along with its line break, so no empty black paragraph
    // follows abc.
    QTest::newRow("zero byte ends the chunk") << Environment{{"STANDIN_STDOUT", "abc\\0def\\n"}}
                                              << QStringList{"black|abc", "darkRed|"} + normal_end;
    QTest::newRow("standard error")
        << Environment{{"STANDIN_STDERR", "bad\\n"}}
        << QStringList{"black|", "darkRed|bad", "darkRed|"} + normal_end;
    // With nothing written the two empty paragraphs are absent as well.
    QTest::newRow("no output") << Environment{} << normal_end;
    // The failure text replaces the normal ending, and its closing empty paragraph is red too.
    QTest::newRow("non-zero exit code is a failure")
        << Environment{{"STANDIN_EXIT", "3"}}
        << QStringList{"darkRed|Bootkiln exited with code 3", "darkRed|"};
    // The error paragraphs come first because QProcess reports the crash before it reports the
    // end.
    QTest::newRow("crash") << Environment{{"STANDIN_CRASH", "1"}}
                           << QStringList{"darkRed|Error: Crashed", "darkRed|",
                                          "darkRed|The process crashed some time after "
                                          "starting successfully.",
                                          "darkRed|Bootkiln crashed, exit code 11", "darkRed|"};
}

void TestRun::console()
{
    QFETCH(Environment, environment);
    QFETCH(QStringList, paragraphs);
    for (const auto &variable : environment)
        qputenv(variable.first.constData(), variable.second);
    MainWindow window;
    named<QListWidget>(window, "flg_input_files")->addItem("a.o");
    run(window);
    // The whole pane is compared, so a surplus paragraph fails as surely as a missing one.
    QCOMPARE(pane_paragraphs(window),
             (QStringList{running_line(standin), untouched_echo} + paragraphs));
}

void TestRun::refusals_data()
{
    QTest::addColumn<FormSettings>("settings");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("paragraphs");
    QTest::newRow("no input files")
        << FormSettings{} << QStringList{}
        << QStringList{"darkRed|No files selected", "darkRed|Please select under General tab",
                       "darkRed|"};
    // The blank at the end of the first line is part of the expected text, and no empty paragraph
    // closes this refusal.
    QTest::newRow("three entry points, two stacks")
        << FormSettings{{"flg_mp", true}, {"flg_entry", "1,2,3"}, {"flg_stack", "1,2"}}
        << QStringList{"a.o"}
        << QStringList{"darkRed|Multiprocessors stack pointers and entry points ",
                       "darkRed|should be of the same size"};
    // The other output has its name, so the refusal can only come from the binary one.
    QTest::newRow("binary output without a file name")
        << FormSettings{{"ctrl_write_srec", true},
                        {"flg_srec", "a.srec"},
                        {"ctrl_write_binary", true}}
        << QStringList{"a.o"}
        << QStringList{"darkRed|No file name for the binary output",
                       "darkRed|Please give one under General tab", "darkRed|"};
    // Switching plug and play off brings the UART list into the comparison: entries and stacks
    // agree at 2, the UART list has 1.
    QTest::newRow("UART list shorter without plug and play")
        << FormSettings{{"flg_mp", true},
                        {"flg_nopnp", true},
                        {"flg_entry", "1,2"},
                        {"flg_stack", "1,2"},
                        {"flg_uart", "1"}}
        << QStringList{"a.o"}
        << QStringList{"darkRed|Multiprocessors entry points and uart adresses ",
                       "darkRed|should be of the same size"};
}

// Refused twice: the pane is cleared at every press and nothing is started.
void TestRun::refusals()
{
    QFETCH(FormSettings, settings);
    QFETCH(QStringList, files);
    QFETCH(QStringList, paragraphs);
    MainWindow window;
    set_form(window, settings);
    named<QListWidget>(window, "flg_input_files")->addItems(files);
    for (int press = 0; press < 2; ++press) {
        // Clicked directly and not through run(): a refused press starts no process, so run()
        // would wait until its timeout.
        named<QAbstractButton>(window, "ui_run")->click();
        QCOMPARE(pane_paragraphs(window), paragraphs);
    }
    // A refusal brings the output tab to the front, so its message is seen.
    QCOMPARE(named<QTabWidget>(window, "tabs")->currentWidget(), named(window, "tab_out"));
    QCOMPARE(recorded_arguments(), QStringList{"<not run>"});
}

// A value read from a settings file that its field would not give is
// converted as a file's values are, refused by Run with the field named,
// and runs once the field is changed; a clamped number is no such value.
void TestRun::file_values_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("changed");
    QTest::newRow("table value no entry has")
        << "romsize 12345"
        << "Settings file line \"romsize 12345\": Size (-romsize): '12345' is not one of its "
           "values; change the field before Run"
        << "flg_romsize" << QVariant(5);
    QTest::newRow("combo text no item has")
        << "baud 12345"
        << "Settings file line \"baud 12345\": Baud rate (-baud): '12345' is not one of its "
           "entries; change the field before Run"
        << "flg_baud" << QVariant(9);
    QTest::newRow("address without digits")
        << "rstaddr 0x"
        << "Settings file line \"rstaddr 0x\": Reset (-rstaddr): '0x' is incomplete; change "
           "the field before Run"
        << "flg_rstaddr" << QVariant("0x1000");
    // The message quotes the entry line alone, not the mp line before it. With entry changed to
    // nothing, both lists count zero and Run goes ahead.
    QTest::newRow("address list without an address")
        << "mp 1\nentry ,,"
        << "Settings file line \"entry ,,\": Entry * (-entry): ',,' is incomplete; change the "
           "field before Run"
        << "flg_entry" << QVariant("");
    // The empty "said" makes the test skip the refusal and expect the very first press to run.
    QTest::newRow("number beyond the box: clamped")
        << "freq 5000" << QString() << QString() << QVariant();
}

void TestRun::file_values()
{
    QFETCH(QString, line);
    QFETCH(QString, said);
    QFETCH(QString, field);
    QFETCH(QVariant, changed);
    MainWindow window;
    QByteArray text = line.toUtf8();
    // The buffer works on text itself and takes no copy, so text has to outlive it.
    QBuffer buffer(&text);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QVERIFY(window.read_settings(&buffer));
    named<QListWidget>(window, "flg_input_files")->addItem("a.o");
    if (!said.isEmpty()) {
        named<QAbstractButton>(window, "ui_run")->click();
        // One paragraph and nothing else; a refusal that names further fields would fail here.
        QCOMPARE(pane_paragraphs(window), QStringList{"darkRed|" + said});
        QCOMPARE(recorded_arguments(), QStringList{"<not run>"});
        // Setting the field is all that happens between the refused press and the run that must
        // succeed.
        set_form(window, field, changed);
    }
    run(window);
    QVERIFY(recorded_arguments() != QStringList{"<not run>"});
    // An empty argument would mean that an unusable value had slipped through as a blank option
    // value.
    for (const QString &argument : recorded_arguments())
        QVERIFY2(!argument.isEmpty(), qPrintable(recorded_arguments().join(' ')));
}

void TestRun::missing_generator()
{
    qputenv("PATH", "/nonexistent");
    MainWindow window;
    named<QListWidget>(window, "flg_input_files")->addItem("a.o");
    run(window);
    // The echo appears even so, and no line about an exit follows, as a process that never started
    // does not finish.
    QCOMPARE(pane_paragraphs(window),
             (QStringList{running_line("bootkiln (not found on the search path)"), untouched_echo,
                          "darkRed|Error: Failed to start", "darkRed|",
                          "darkRed|The process failed to start. Either the invoked program is "
                          "missing, or you may have insufficient permissions to invoke the "
                          "program."}));
    // The buttons have to come back on the error path too, since no finished signal arrives here
    // to enable them.
    QVERIFY(named(window, "ui_run")->isEnabled());
    QVERIFY(named(window, "ui_save_log")->isEnabled());
    QCOMPARE(window.statusBar()->currentMessage(), QString());
}

void TestRun::buttons_follow_the_run()
{
    qputenv("STANDIN_WAIT", "1");
    MainWindow window;
    named<QListWidget>(window, "flg_input_files")->addItem("a.o");
    QProcess &process = MainWindowProbe::process(&window);
    QSignalSpy finished(&process, &QProcess::finished);
    named<QAbstractButton>(window, "ui_run")->click();
    // The start is asynchronous, so the state is polled. run() would not do here, as it returns
    // only after the end.
    QTRY_COMPARE(process.state(), QProcess::Running);
    QVERIFY(!named(window, "ui_run")->isEnabled());
    QVERIFY(!named(window, "ui_save_log")->isEnabled());
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Running..."));

    process.closeWriteChannel();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QVERIFY(named(window, "ui_run")->isEnabled());
    QVERIFY(named(window, "ui_save_log")->isEnabled());
    QCOMPARE(window.statusBar()->currentMessage(), QString());
}

// No bootkiln lies beside the test program: the search path stays as it is
// and the first on it runs. Only the first run says which program runs.
void TestRun::generator_from_search_path()
{
    const QByteArray path = qgetenv("PATH");
    MainWindow window;
    named<QListWidget>(window, "flg_input_files")->addItem("a.o");
    run(window);
    QCOMPARE(qgetenv("PATH"), path);
    QCOMPARE(pane_paragraphs(window).value(0), running_line(standin));
    // The same window again: the line naming the program is gone and the echo moves up from
    // paragraph 1 to paragraph 0.
    run(window);
    QCOMPARE(pane_paragraphs(window).value(0), untouched_echo);
}

void TestRun::save_log()
{
    qputenv("STANDIN_STDOUT", "one\\n");
    MainWindow window;
    DialogAnswers answers;
    named<QListWidget>(window, "flg_input_files")->addItem("a.o");
    run(window);

    answers.file_name = home_file(*home, "run.log");
    call(window, "save_log");
    // The pane's paragraphs joined by line breaks, without colours. After "one" come an empty
    // black and an empty red paragraph, which give the three breaks in a row; the empty last
    // paragraph gives the final break.
    QCOMPARE(file_bytes(answers.file_name),
             "Running " + QFile::encodeName(standin) + " in " +
                 QFile::encodeName(QDir::currentPath()) +
                 "\n> bootkiln -orva3 -ramsize 2048 a.o\none\n\n\nBootkiln exited normally\n");
    QCOMPARE(answers.filters, QStringList{"Log files (*.log);;Text files (*.txt);;All files (*)"});
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("File saved"));

    // Removes "File saved", so that the empty status at the end shows that the failed save
    // reported no success.
    window.statusBar()->clearMessage();
    // The folder "missing" does not exist, so the file cannot be created.
    answers.file_name = home_file(*home, "missing/run.log");
    call(window, "save_log");
    QCOMPARE(answers.messages, QStringList{"Application|Cannot write file " + answers.file_name +
                                           ":\nNo such file or directory."});
    QCOMPARE(window.statusBar()->currentMessage(), QString());
}

// Widgets need a full QApplication, unlike the argument test with its guiless main.
QTEST_MAIN(TestRun)
#include "test_run.moc"
