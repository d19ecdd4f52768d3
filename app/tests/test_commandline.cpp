// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// kilnpanel's own command line, without a window: which mode it asks for,
// what is left for Qt, the help text and shell quoting.
#include "commandline.h"

#include <QProcess>
#include <QtTest>

// Qt Test fills the rows of parse() and shell_word() from the slots ending in _data and then calls
// the test slot once per row.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void help_lists_every_option();
    void manual_page_lists_every_option();
    void shell_word_data();
    void shell_word();
};

// The args column leaves out the program name, which parse() puts in front. A row with an error
// text is finished once that text and the return value are compared, so its mode, file and for_qt
// merely fill the columns.
void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("for_qt");
    QTest::addColumn<QString>("error");

    // The mode column holds an int, and Qt Test insists that a value has its column's exact type,
    // so the enumerators go in as int.
    const int window = PanelCommand::window;
    QTest::newRow("nothing: the window") << QStringList{} << window << "" << QStringList{} << "";
    QTest::newRow("Qt's options left for Qt")
        << QStringList{"-platform", "offscreen", "-reverse"} << window << ""
        << QStringList{"-platform", "offscreen", "-reverse"} << "";
    QTest::newRow("help wins over a run")
        << QStringList{"--run", "a.bootkiln", "-h"} << int(PanelCommand::help) << "a.bootkiln"
        << QStringList{} << "";
    QTest::newRow("version") << QStringList{"--version", "-style", "fusion"}
                             << int(PanelCommand::version) << "" << QStringList{"-style", "fusion"}
                             << "";
    QTest::newRow("print-command takes the next word, dashes and all")
        << QStringList{"--print-command", "-odd name.bootkiln"} << int(PanelCommand::print_command)
        << "-odd name.bootkiln" << QStringList{} << "";
    QTest::newRow("run") << QStringList{"--run", "ci.bootkiln"} << int(PanelCommand::run)
                         << "ci.bootkiln" << QStringList{} << "";
    QTest::newRow("run without a file") << QStringList{"--run"} << window << "" << QStringList{}
                                        << "--run: missing settings file name";
    // An empty word after the option counts as a missing one and gives the same message.
    QTest::newRow("empty file name")
        << QStringList{"--print-command", ""} << window << "" << QStringList{}
        << "--print-command: missing settings file name";
    QTest::newRow("two modes") << QStringList{"--run", "a", "--print-command", "b"}
                               << int(PanelCommand::run) << "a" << QStringList{}
                               << "--print-command: not with --run (one settings file at a time)";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, args);
    QFETCH(int, mode);
    QFETCH(QString, file);
    QFETCH(QStringList, for_qt);
    QFETCH(QString, error);

    std::vector<std::string> texts{"kilnpanel"};
    for (const QString &arg : args)
        texts.push_back(arg.toStdString());
    // argv points into the strings of texts, so texts must be complete first: a later push_back
    // could move the strings and leave the pointers dangling.
    std::vector<char *> argv;
    for (std::string &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    PanelCommand command;
    std::string problem;
    const bool ok = parse_panel_command(int(texts.size()), argv.data(), &command, &problem);
    QCOMPARE(QString::fromStdString(problem), error);
    QCOMPARE(ok, error.isEmpty());
    if (!ok)
        return;
    QCOMPARE(int(command.mode), mode);
    QCOMPARE(QString::fromStdString(command.file), file);
    QStringList left;
    for (const std::string &arg : command.qt_arguments)
        left << QString::fromStdString(arg);
    // The program name stays in front, where QApplication expects argv[0].
    QCOMPARE(left, QStringList{"kilnpanel"} + for_qt);
}

// The help is made from the table; every option shows with its argument,
// and no line runs past 79 columns.
void TestCommandLine::help_lists_every_option()
{
    const QString help = QString::fromStdString(panel_help_text());
    for (const PanelOption &option : panel_options()) {
        // trimmed() drops the blank that an empty argument leaves behind, but also the newline and
        // indent in front, so the search puts those back. They tie the match to the start of a
        // line; a mention inside running text does not count.
        const QString head = QString("\n  %1 %2").arg(option.name, option.argument).trimmed();
        QVERIFY2(help.contains("\n  " + head), option.name);
    }
    for (const QString &line : help.split('\n'))
        QVERIFY2(line.size() <= 79, qPrintable(line));
}

// kilnpanel(1) as the build wrote it: every option of the table, and groff
// reads it as man does without a word of complaint.
void TestCommandLine::manual_page_lists_every_option()
{
    QFile file(KILN_MAN_DIR "/kilnpanel.1");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString roff = QString::fromUtf8(file.readAll());
    for (const PanelOption &option : panel_options()) {
        // The page writes a dash as \-, so --run is looked for as \-\-run. The \fR right behind it
        // keeps a longer name from matching.
        const QString name = QString(option.name).replace("-", "\\-");
        QVERIFY2(roff.contains(".TP\n\\fB" + name + "\\fR"), option.name);
    }
    QProcess groff;
    // -ww turns on groff's warnings and -z drops the formatted page. Warnings go to standard error
    // and need not change the exit code, hence both checks.
    groff.start("groff", {"-man", "-ww", "-z", "-Tutf8", file.fileName()});
    QVERIFY(groff.waitForFinished());
    QCOMPARE(groff.readAllStandardError(), QByteArray());
    QCOMPARE(groff.exitCode(), 0);
}

void TestCommandLine::shell_word_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain path") << "/opt/bootkiln/bin/bootkiln"
                                << "/opt/bootkiln/bin/bootkiln";
    QTest::newRow("option") << "-ramsize"
                            << "-ramsize";
    QTest::newRow("blank") << "my prom.out"
                           << "'my prom.out'";
    QTest::newRow("empty") << ""
                           << "''";
    // Nothing can be escaped inside single quotes, so the quoted part ends after it, \' stands
    // outside, and a new quoted part begins.
    QTest::newRow("quote") << "it's.elf"
                           << "'it'\\''s.elf'";
    QTest::newRow("shell characters") << "$(rm -rf ~);`x`*?\\"
                                      << "'$(rm -rf ~);`x`*?\\'";
}

// Each quoted word reads back as the word itself in a real POSIX shell.
void TestCommandLine::shell_word()
{
    QFETCH(QString, word);
    QFETCH(QString, quoted);
    // The :: is needed because the slot of the same name hides the function under test.
    const QString written = QString::fromStdString(::shell_word(word.toStdString()));
    QCOMPARE(written, quoted);
    QProcess sh;
    // printf %s adds no newline and repeats its format for further arguments, so a word split at
    // its blank would come back as myprom.out instead of my prom.out.
    sh.start("/bin/sh", {"-c", "printf %s " + written});
    QVERIFY(sh.waitForFinished());
    QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), word);
}

QTEST_MAIN(TestCommandLine)
#include "test_commandline.moc"
