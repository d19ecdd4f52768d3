// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The reader of `bootkiln --info --json`, fed from a recorded description.
#include "imageinfo.h"

#include <QtTest>

namespace
{

QByteArray recorded()
{
    QFile file(QStringLiteral(KILN_TEST_DATA "/demo_info.json"));
    // The QVERIFY macros return from a void function and cannot be used in a helper that returns a
    // value, so a missing recording ends the whole program.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no recorded description");
    return file.readAll();
}

// The recorded text with one piece replaced.
QByteArray recorded_with(const char *from, const char *to)
{
    QByteArray text = recorded();
    // Without this check a new recording with other spacing or numbers would pass through
    // unchanged, and a test would examine the wrong text. Note that replace() changes each
    // occurrence, so the piece must be long enough to occur once.
    if (!text.contains(from))
        qFatal("recorded description lacks %s", from);
    return text.replace(from, to);
}

} // namespace

// Two stages are tested apart: read_image_info() refuses text whose form is wrong, and
// image_info_contradiction() judges the values of a description that was read successfully.
class TestImageInfo : public QObject
{
    Q_OBJECT

private slots:
    void reads_recorded_description();
    void optional_parts();
    void refusals_data();
    void refusals();
    void contradictions_data();
    void contradictions();
};

void TestImageInfo::reads_recorded_description()
{
    ImageInfo info;
    QString error;
    QVERIFY2(read_image_info(recorded(), &info, &error), qPrintable(error));
    QCOMPARE(info.path, QStringLiteral("/home/user/work/prom.out"));
    QCOMPARE(info.format, QStringLiteral("elf"));
    QCOMPARE(info.file_bytes, 23816);
    QCOMPARE(info.target, QStringLiteral("orva3"));
    QCOMPARE(info.prom_used, 20480);
    QCOMPARE(info.prom_capacity, std::optional<qint64>(65536));
    // 20480 of 65536 bytes is 31.25 per cent, which a double holds exactly.
    QCOMPARE(info.prom_percent, std::optional<double>(31.25));
    QCOMPARE(info.loader_end, 8192);
    // A wrong count returns from the test here, before the lines below index into the list.
    QCOMPARE(info.sections.size(), 2);
    QCOMPARE(info.sections[0].name, QStringLiteral(".text"));
    QCOMPARE(info.sections[0].address, 0x40000000);
    QCOMPARE(info.sections[0].stored, 4100);
    // The stored bytes of .text begin at 8192, right where the loader ends.
    QCOMPARE(info.sections[0].prom, 8192);
    QVERIFY(info.sections[0].compressed);
    QVERIFY(!info.sections[1].compressed);
    QCOMPARE(info.zero_fills.size(), 1);
    QCOMPARE(info.zero_fills[0].size, 512);
    QCOMPARE(info.ram_end, 0x40200000);
    QCOMPARE(info.loader_data, 0x401ff000);
    // The distance from the end of the zero fill, 0x400029d8, to the loader's data at 0x401ff000.
    QCOMPARE(info.ram_free, 2082344);
    QVERIFY(info.verified);
    // The recording has null for damaged, which is read as an empty string.
    QVERIFY(info.damaged.isEmpty());
}

void TestImageInfo::optional_parts()
{
    ImageInfo info;
    QString error;
    // Both fields become null together, since a percentage without a capacity counts as a
    // contradiction.
    QVERIFY2(read_image_info(recorded_with("\"capacity\": 65536, \"percent\": 31.25",
                                           "\"capacity\": null, \"percent\": null"),
                             &info, &error),
             qPrintable(error));
    QVERIFY(!info.prom_capacity);
    QVERIFY(!info.prom_percent);

    QVERIFY(read_image_info(recorded_with("\"damaged\": null", "\"damaged\": \".data\""), &info,
                            &error));
    QCOMPARE(info.damaged, QStringLiteral(".data"));

    // An area may end exactly at 4 GiB.
    QVERIFY(read_image_info(recorded_with("\"end\": 1075838976", "\"end\": 4294967296"), &info,
                            &error));
    // 4294967296 is 2 to the power of 32, the first address past the 32-bit range, and fits as an
    // end because an end names the byte after the last. The macro gives the literal the 64-bit
    // type that QCOMPARE needs on both sides.
    QCOMPARE(info.ram_end, Q_INT64_C(4294967296));
}

void TestImageInfo::refusals_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    // The words after "not JSON:" are those of Qt's JSON parser.
    QTest::newRow("no JSON") << QByteArray("bootkiln: error: --info: unknown option")
                             << "not JSON: illegal value";
    QTest::newRow("a list") << QByteArray("[1, 2]") << "not a JSON object";
    // Renaming the key makes the expected one missing.
    QTest::newRow("field missing")
        << recorded_with("\"loader_area\"", "\"loader_zone\"") << "\"loader_area\" is missing";
    QTest::newRow("address as a string")
        << recorded_with("\"entry\": 1073741824", "\"entry\": \"0x40000000\"")
        << "\"entry\" is not an address or size";
    // The message gives the path to the value, with the section's index counted from 0.
    QTest::newRow("negative size in a section") << recorded_with("\"size\": 1200", "\"size\": -1")
                                                << "\"sections[1].size\" is not an address or size";
    // One more than 4294967296, the greatest value that optional_parts() expects to be accepted.
    QTest::newRow("address past 4 GiB")
        << recorded_with("\"stack_top\": 1075838976", "\"stack_top\": 4294967297")
        << "\"ram.stack_top\" is not an address or size";
    // JSON does not tell whole numbers from fractions, so the reader has to refuse the half byte
    // itself.
    QTest::newRow("fraction") << recorded_with("\"used\": 20480", "\"used\": 20480.5")
                              << "\"prom.used\" is not an address or size";
    // The 7 goes in front of the recorded object, so the bad element is number 0 and the good one
    // moves to 1.
    QTest::newRow("section not an object")
        << recorded_with("\"zero_fills\": [ {", "\"zero_fills\": [ 7, {")
        << "\"zero_fills[0]\" is not an object";
}

void TestImageInfo::refusals()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    ImageInfo info;
    QString reason;
    QVERIFY(!read_image_info(json, &info, &reason));
    QCOMPARE(reason, error);
}

// Descriptions that read well but contradict themselves, which the image
// page draws no picture of; the recorded one contradicts nothing.
void TestImageInfo::contradictions_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("contradiction");
    // An empty text stands for no contradiction.
    QTest::newRow("recorded") << recorded() << QString();
    QTest::newRow("end before start")
        << recorded_with("\"loader_area\": { \"start\": 0, \"end\": 8192 }",
                         "\"loader_area\": { \"start\": 8192, \"end\": 0 }")
        << "\"loader_area.end\" (0) lies before \"loader_area.start\" (8192)";
    QTest::newRow("per cent that disagrees")
        << recorded_with("\"percent\": 31.25", "\"percent\": 12.5")
        << "\"prom.percent\" (12.5) is not \"prom.used\" (20480) in per cent of "
           "\"prom.capacity\" (65536)";
    // The percentage keeps its recorded 31.25 while the capacity it refers to is gone.
    QTest::newRow("per cent without capacity")
        << recorded_with("\"capacity\": 65536", "\"capacity\": null")
        << "\"prom.percent\" and \"prom.capacity\" are not both given";
    // 1073741824 is 0x40000000, the start of RAM, and so lies below the loader's data at
    // 0x401ff000.
    QTest::newRow("stack top below the loader's data")
        << recorded_with("\"stack_top\": 1075838976", "\"stack_top\": 1073741824")
        << "\"ram.stack_top\" (1073741824) lies before \"ram.loader_data\" (1075834880)";
    // The size alone is still within what the reader accepts; added to the section's address it
    // passes 4 GiB.
    QTest::newRow("section past 4 GiB") << recorded_with("\"size\": 1200", "\"size\": 4294967296")
                                        << "\"sections[1]\" runs past 4 GiB";
}

void TestImageInfo::contradictions()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, contradiction);
    ImageInfo info;
    QString error;
    // The reader must accept the text first, or the row would belong among the refusals.
    QVERIFY2(read_image_info(json, &info, &error), qPrintable(error));
    QCOMPARE(image_info_contradiction(info), contradiction);
}

// The reader needs no widgets, so a QCoreApplication will do and the test runs without a display.
QTEST_GUILESS_MAIN(TestImageInfo)
#include "test_imageinfo.moc"
