// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// kilnpanel --print-command and --run, as a shell without a display runs
// them: the command printed is the one Run executes for the same settings
// file, word for word, and the exit statuses say what went wrong.
#include "windowprobe.h"

#include <QListWidget>
#include <QProcess>

namespace
{

// Runs the kilnpanel program as a child process and checks its output, errors and exit status, in
// one test against the arguments that a MainWindow's Run passes on. Each row gets a fresh scratch
// home; init() changes PATH and STANDIN_ARGS in the test's own environment, which child processes
// inherit, and cleanup() undoes it. A Ran that still has status -1 stands for a child that crashed
// or did not finish in time.
struct Ran {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// kilnpanel in `folder` with no display in its environment and HOME at
// `home`.
Ran kilnpanel(const QStringList &arguments, const QString &folder, const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, since an inherited value could pick a platform that needs no
    // display and hide a dependence on one.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("HOME", home);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(KILNPANEL, arguments);
    Ran ran;
    // On a timeout or crash the defaults are returned. No row expects -1, so the status check
    // fails, and the QProcess destructor kills a child still running.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return ran;
    ran.status = process.exitCode();
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

// The words a POSIX shell makes of a command line, read in `folder`.
QStringList shell_words(const QByteArray &line, const QString &folder)
{
    QProcess sh;
    sh.setWorkingDirectory(folder);
    // The line arrives as $1, with "sh" filling $0. eval parses it a second time, so its quotes
    // and expansions take effect: a 'b c' becomes the two words a and b c. printf then writes one
    // word per line, so a word holding a newline would be split.
    sh.start("/bin/sh",
             {"-c", "eval \"set -- $1\"; printf '%s\\n' \"$@\"", "sh", QString::fromUtf8(line)});
    sh.waitForFinished();
    QStringList words = QString::fromUtf8(sh.readAllStandardOutput()).split('\n');
    // The output ends in a newline, which leaves an empty string after the last split.
    words.removeLast();
    return words;
}

} // namespace

class TestSettingsRun : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around every data row, not just once per test function.
    void init();
    void cleanup();
    void print_command_is_runs_command_data();
    void print_command_is_runs_command();
    void exit_statuses_data();
    void exit_statuses();

private:
    // PATH as it was before init() put STANDIN_DIR in front; cleanup() restores it so that the
    // folder does not pile up row after row.
    QByteArray original_path;
    std::unique_ptr<ScratchHome> home;
};

void TestSettingsRun::init()
{
    // The home must exist before home_file() can name the arguments file in it.
    home.reset(new ScratchHome);
    original_path = qgetenv("PATH");
    qputenv("PATH", QByteArray(STANDIN_DIR) + ':' + original_path);
    qputenv("STANDIN_ARGS", QFile::encodeName(home_file(*home, "arguments")));
}

void TestSettingsRun::cleanup()
{
    qunsetenv("STANDIN_ARGS");
    qputenv("PATH", original_path);
    home.reset();
}

void TestSettingsRun::print_command_is_runs_command_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::newRow("one input file") << QByteArray("input_files a.o");
    QTest::newRow("values and rewrites")
        << QByteArray("input_files a.o\nfreq 40\nramwws 2\nramrws 2\nnosdram 0\ncol 1024");
    QTest::newRow("multiprocessor lists")
        << QByteArray("input_files a.o\nmp 1\nentry 0x40000000,0x40100000\n"
                      "stack 0x40ff0000,0x40fe0000");
    QTest::newRow("AGGA4, other outputs, blanks and quotes in names")
        << QByteArray("input_files my app.o\nagga4 1\nwrite_binary 1\nbinary my  image.bin\n"
                      "write_srec 1\nsrec it's.srec\no out put.prom\nnocache 1");
    QTest::newRow("ERC32 leaves the disabled groups out")
        << QByteArray("input_files a.o\nerc32 1\nramcs 2\npnp 0x1\nnocache 1\nwatchdog 1");
    // The input file has the same name as the word selfcheck can take, so the two must not be
    // confused.
    QTest::newRow("the image check before a file named as its word")
        << QByteArray("input_files continue\nselfcheck 1\nmaxcomp 1");
    // If the printed command left these names unquoted, shell_words() would really run touch, and
    // the test looks for the file "pwned" afterwards.
    QTest::newRow("names a shell would expand")
        << QByteArray("input_files $(touch pwned)\ninput_files `touch pwned`;x\no *");
}

// Run's own arguments are what the stand-in generator records; the printed
// command names the bootkiln beside kilnpanel, with the same arguments.
void TestSettingsRun::print_command_is_runs_command()
{
    QFETCH(QByteArray, settings);
    const QString file = home_file(*home, "form.bootkiln");
    write_bytes(file, settings);

    QStringList run_arguments;
    {
        MainWindow window(nullptr, MainWindow::HomeSettings::untouched);
        QVERIFY(window.load_settings(file));
        QProcess &process = MainWindowProbe::process(&window);
        // The spy is connected before the click, so a process that ends quickly cannot finish
        // unseen.
        QSignalSpy finished(&process, &QProcess::finished);
        named<QAbstractButton>(window, "ui_run")->click();
        QVERIFY(finished.wait(10000));
        // The record holds one argument per line, each ended by a newline, hence the empty last
        // element that is dropped.
        run_arguments = QString::fromUtf8(file_bytes(home_file(*home, "arguments"))).split('\n');
        run_arguments.removeLast();
    }

    const Ran printed = kilnpanel({"--print-command", file}, home->path(), home->path());
    QCOMPARE(printed.err, QByteArray());
    QCOMPARE(printed.status, 0);
    QVERIFY(printed.out.endsWith('\n'));
    // Together with the check above, this means exactly one line: the only newline is the last
    // character.
    QCOMPARE(printed.out.count('\n'), 1);
    const QStringList words = shell_words(printed.out.chopped(1), home->path());
    // value(0) gives an empty string when there are no words, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(words.value(0), QFileInfo(KILNPANEL).absolutePath() + "/bootkiln");
    QCOMPARE(words.mid(1), run_arguments);
    QVERIFY(!QFileInfo::exists(home_file(*home, "pwned")));
    // Neither the window nor kilnpanel may create a settings file in the home folder.
    QVERIFY(!QFileInfo::exists(home_file(*home, ".bootkiln")));
}

void TestSettingsRun::exit_statuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    // The name is relative and found through the child's working folder; the messages repeat it as
    // it was given.
    const QStringList run{"--run", "form.bootkiln"};
    // Status 2 goes with a settings file that cannot be used, status 1 with a form that was read
    // but refused.
    QTest::newRow("not a settings file")
        << run << QByteArray("[section]\ncolour = blue\n") << 2
        << "kilnpanel: error: form.bootkiln: no line in it is a setting of this form\n";
    QTest::newRow("no such file") << QStringList{"--run", "none.bootkiln"} << QByteArray() << 2
                                  << "kilnpanel: error: none.bootkiln: No such file or directory\n";
    QTest::newRow("Run refuses the form")
        << run << QByteArray("freq 40") << 1
        << "kilnpanel: error: form.bootkiln: No files selected\nPlease select under General "
           "tab\n";
    QTest::newRow("an output without a name")
        << run << QByteArray("input_files a.o\nwrite_srec 1") << 1
        << "kilnpanel: error: form.bootkiln: No file name for the S-record output\nPlease give "
           "one under General tab\n";
    // Two entry points against one stack pointer. This row shows that --print-command refuses a
    // form just as --run does.
    QTest::newRow("multiprocessor lists of different lengths")
        << QStringList{"--print-command", "form.bootkiln"}
        << QByteArray("input_files a.o\nmp 1\nentry 1,2\nstack 1") << 1
        << "kilnpanel: error: form.bootkiln: Multiprocessors stack pointers and entry points "
           "should be of the same size\n";
    // Only the start of the message is given, as the check compares a prefix; the reason after the
    // file name is left open.
    QTest::newRow("bootkiln's own status passed on")
        << run << QByteArray("input_files no-such.elf") << 2 << "bootkiln: error: no-such.elf: ";
    QTest::newRow("missing file name") << QStringList{"--run"} << QByteArray() << 1
                                       << "kilnpanel: error: --run: missing settings file name\n";
}

// Every failure names what is wrong on standard error and ends with its
// status; the home settings file is neither read nor written.
void TestSettingsRun::exit_statuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, settings);
    QFETCH(int, status);
    QFETCH(QString, said);
    write_bytes(home_file(*home, "form.bootkiln"), settings);
    // This file lists an input file, so reading it by mistake would supply what the "Run refuses
    // the form" row lacks, and its refusal would not come.
    write_bytes(home_file(*home, ".bootkiln"), "input_files a.o");

    const Ran ran = kilnpanel(arguments, home->path(), home->path());
    QCOMPARE(ran.status, status);
    QVERIFY2(QString::fromUtf8(ran.err).startsWith(said), ran.err.constData());
    // The same bytes as written above show that the home file was not rewritten.
    QCOMPARE(file_bytes(home_file(*home, ".bootkiln")), QByteArray("input_files a.o"));
}

// The tests build a MainWindow, so they need the application object with widgets that QTEST_MAIN
// sets up; only the kilnpanel child goes without a display.
QTEST_MAIN(TestSettingsRun)
#include "test_settingsrun.moc"
