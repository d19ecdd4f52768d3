// The settings line reader, the settings text and the search-path rule,
// without a window.
#include "searchpath.h"
#include "settingsfile.h"

#include <QtTest>

class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void parse_line_data();
    void parse_line();
    void search_path_data();
    void search_path();
};

void TestSettingsFile::parse_line_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("understood");
    QTest::addColumn<QString>("widget_name");
    QTest::addColumn<QString>("value");
    QTest::newRow("name and value") << "freq 40" << true << "freq" << "40";
    QTest::newRow("dash becomes underscore") << "msoft-float 1" << true << "msoft_float" << "1";
    QTest::newRow("blanks before the name") << "  \tq 1" << true << "q" << "1";
    QTest::newRow("value simplified") << "o  my   out.prom \r" << true << "o" << "my out.prom";
    QTest::newRow("value with comma list")
        << "entry 0x1,0x2" << true << "entry" << "0x1,0x2";
    QTest::newRow("no whitespace: whole line is the value")
        << "freq=40" << true << "freq" << "freq=40";
    QTest::newRow("name alone") << "mv8" << true << "mv8" << "mv8";
    QTest::newRow("comment skipped") << "# freq 40" << false << "" << "";
    QTest::newRow("blank line skipped") << "   " << false << "" << "";
    QTest::newRow("punctuation first skipped") << "=freq 40" << false << "" << "";
}

void TestSettingsFile::parse_line()
{
    QFETCH(QString, line);
    QFETCH(bool, understood);
    QFETCH(QString, widget_name);
    QFETCH(QString, value);
    const std::optional<SettingsLine> parsed = parse_settings_line(line);
    QCOMPARE(parsed.has_value(), understood);
    if (parsed) {
        QCOMPARE(parsed->widget_name, widget_name);
        QCOMPARE(parsed->value, value);
    }
}

void TestSettingsFile::search_path_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("result");
    const QByteArray folder = "/opt/kiln/bin";
    QTest::newRow("appended") << QByteArray("/usr/bin:/bin") << QByteArray("/usr/bin:/bin:" + folder);
    QTest::newRow("already last") << QByteArray("/usr/bin:" + folder)
                                  << QByteArray("/usr/bin:" + folder);
    QTest::newRow("already first") << QByteArray(folder + ":/usr/bin")
                                   << QByteArray(folder + ":/usr/bin");
    QTest::newRow("a longer folder is not the folder")
        << QByteArray("/opt/kiln/bin2") << QByteArray("/opt/kiln/bin2:" + folder);
    QTest::newRow("empty path") << QByteArray("") << folder;
}

void TestSettingsFile::search_path()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, result);
    const QByteArray once = search_path_with(path, "/opt/kiln/bin");
    QCOMPARE(once, result);
    QCOMPARE(search_path_with(once, "/opt/kiln/bin"), result);
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settingsfile.moc"
