// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The settings line reader, the search-path rule and the checked file
// writes, without a window.
#include "atomicwrite.h"
#include "searchpath.h"
#include "settingsfile.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>

// Tests three pieces of code through data tables and real files. Qt Test runs each private slot as
// a test; a slot ending in _data fills a table, and the slot of the same name without that ending
// runs once per row, fetching the columns by name. The two write tests make their own temporary
// folder, so they share no files and can run in any order.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void parse_line_data();
    void parse_line();
    void search_path_data();
    void search_path();
    void write_replaces_file();
    void write_failure_keeps_old_file();
};

void TestSettingsFile::parse_line_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("understood");
    QTest::addColumn<QString>("widget_name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("verbatim");
    QTest::newRow("name and value") << "freq 40" << true << "freq"
                                    << "40"
                                    << "40";
    // The dash is changed only in the widget name, since a C++ object name is matched with
    // underscores.
    QTest::newRow("dash becomes underscore") << "msoft-float 1" << true << "msoft_float"
                                             << "1"
                                             << "1";
    QTest::newRow("blanks before the name") << "  \tq 1" << true << "q"
                                            << "1"
                                            << "1";
    // One blank ends the name. The rest, " my   out.prom \r", is kept as verbatim, while value has
    // its ends trimmed and inner runs of blanks made one.
    QTest::newRow("value simplified, verbatim after one separator")
        << "o  my   out.prom \r" << true << "o"
        << "my out.prom"
        << " my   out.prom \r";
    QTest::newRow("value with comma list") << "entry 0x1,0x2" << true << "entry"
                                           << "0x1,0x2"
                                           << "0x1,0x2";
    // A separator with nothing after it gives an empty value, unlike "mv8" below, where no
    // separator makes the name its own value.
    QTest::newRow("name and separator only") << "memcfg1 " << true << "memcfg1"
                                             << ""
                                             << "";
    // The name stops at the "=", yet the value is the whole line, because only whitespace
    // separates the two.
    QTest::newRow("no whitespace: whole line is the value") << "freq=40" << true << "freq"
                                                            << "freq=40"
                                                            << "freq=40";
    QTest::newRow("name alone") << "mv8" << true << "mv8"
                                << "mv8"
                                << "mv8";
    QTest::newRow("comment skipped") << "# freq 40" << false << ""
                                     << ""
                                     << "";
    QTest::newRow("blank line skipped") << "   " << false << ""
                                        << ""
                                        << "";
    QTest::newRow("punctuation first skipped") << "=freq 40" << false << ""
                                               << ""
                                               << "";
}

void TestSettingsFile::parse_line()
{
    QFETCH(QString, line);
    QFETCH(bool, understood);
    QFETCH(QString, widget_name);
    QFETCH(QString, value);
    QFETCH(QString, verbatim);
    const std::optional<SettingsLine> parsed = parse_settings_line(line);
    // The fields are compared only for a line that was understood, so the empty strings in the
    // skipped rows are mere fillers.
    QCOMPARE(parsed.has_value(), understood);
    if (parsed) {
        QCOMPARE(parsed->widget_name, widget_name);
        QCOMPARE(parsed->value, value);
        QCOMPARE(parsed->verbatim, verbatim);
    }
}

void TestSettingsFile::search_path_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("result");
    // Must stay the same as the literal folder passed in search_path().
    const QByteArray folder = "/opt/kiln/bin";
    QTest::newRow("put first") << QByteArray("/usr/bin:/bin")
                               << QByteArray(folder + ":/usr/bin:/bin");
    QTest::newRow("moved from last to first")
        << QByteArray("/usr/bin:" + folder) << QByteArray(folder + ":/usr/bin");
    QTest::newRow("already first")
        << QByteArray(folder + ":/usr/bin") << QByteArray(folder + ":/usr/bin");
    // Elements are compared whole: "/opt/kiln/bin2" starts with the folder's text but must stay,
    // with the folder added before it.
    QTest::newRow("a longer folder is not the folder")
        << QByteArray("/opt/kiln/bin2") << QByteArray(folder + ":/opt/kiln/bin2");
    // In a POSIX search path an empty element means the current directory, so dropping it would
    // change which programs are found.
    QTest::newRow("empty element kept") << QByteArray("/usr/bin::/bin")
                                        << QByteArray(folder + ":/usr/bin::/bin");
    // The folder stands alone, as a trailing colon would add an empty element.
    QTest::newRow("empty path") << QByteArray("") << folder;
}

void TestSettingsFile::search_path()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, result);
    const QByteArray once = search_path_with(path, "/opt/kiln/bin");
    QCOMPARE(once, result);
    // Applying the rule to its own result must change nothing, so repeated calls cannot make the
    // path grow.
    QCOMPARE(search_path_with(once, "/opt/kiln/bin"), result);
}

namespace
{

QByteArray contents(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one in a failed
    // comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

void TestSettingsFile::write_replaces_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.bootkiln");
    QString error;
    // The first text is the longer one, so writing "new" over it without cutting the file would
    // leave a tail behind.
    QVERIFY(write_file_atomically(path, "a much longer old text", &error));
    QVERIFY(write_file_atomically(path, "new", &error));
    QCOMPARE(contents(path), QByteArray("new"));
    // A temporary file left under a visible name would show up as a second entry.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.bootkiln"});
}

void TestSettingsFile::write_failure_keeps_old_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.bootkiln");
    QString error;
    QVERIFY(write_file_atomically(path, "old", &error));

    // The parent folder does not exist, so the write cannot even begin.
    QVERIFY(!write_file_atomically(dir.filePath("missing/a.bootkiln"), "x", &error));
    QVERIFY(!error.isEmpty());

    // A file-size limit makes the write fail halfway, as a full disk would.
    error.clear();
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered; an unprivileged process can raise that again up to the hard
    // limit, but not the hard limit itself. The 262144 bytes written below far exceed 1024.
    small.rlim_cur = 1024;
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = write_file_atomically(path, QByteArray(256 * 1024, 'x'), &error);
    // Limit and handler are put back before the checks, because a failing QVERIFY returns at once
    // and would leave the whole process limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    QVERIFY(!written);
    QCOMPARE(error, QStringLiteral("File too large"));
    QCOMPARE(contents(path), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.bootkiln"});
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settingsfile.moc"
