// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The image page: the map drawn from a recorded `bootkiln --info --json`,
// and the page following the runs of the window (stand-in generator).
#include "windowprobe.h"

#include "imageinfo.h"
#include "imagemap.h"
#include "imagepage.h"

#include <QListWidget>
#include <QTabWidget>

namespace
{

const QString recorded_path = QStringLiteral(KILN_TEST_DATA "/demo_info.json");

ImageInfo recorded()
{
    QFile file(recorded_path);
    ImageInfo info;
    QString error;
    if (!file.open(QIODevice::ReadOnly) || !read_image_info(file.readAll(), &info, &error))
        qFatal("recorded description unreadable: %s", qPrintable(error));
    return info;
}

// The legend lines of one bar, in drawing order.
QStringList labels(const ImageMap &map, ImageMap::Bar bar)
{
    // blocks() holds both bars in one list; filtering keeps the order within each.
    QStringList found;
    for (const ImageMap::Block &block : map.blocks()) {
        if (block.bar == bar)
            found << block.label;
    }
    return found;
}

// The mark of an over-full PROM is looked for in the rendered pixels. The limits leave some room
// for shades of red, while the other colours of the map must stay outside them.
bool has_red(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                return true;
        }
    }
    return false;
}

} // namespace

class TestImagePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { original_path = qgetenv("PATH"); }
    void init();
    void cleanup();
    void map_draws_every_part_to_scale();
    void map_over_full_prom();
    void page_follows_the_runs();
    void many_sections_draw_as_fast_as_few();
    void contradictions_are_refused();

private:
    QByteArray original_path;
    std::unique_ptr<ScratchHome> home;
};

void TestImagePage::init()
{
    home.reset(new ScratchHome);
    qputenv("PATH", QByteArray(STANDIN_DIR) + ':' + original_path);
}

void TestImagePage::cleanup()
{
    // A failed check leaves its test function at once and skips any qunsetenv() there; cleanup()
    // still runs, and the next test starts without these variables.
    for (const char *name : {"STANDIN_INFO", "STANDIN_EXIT"})
        qunsetenv(name);
    qputenv("PATH", original_path);
    home.reset();
}

void TestImagePage::map_draws_every_part_to_scale()
{
    ImageMap map;
    // 616 pixels are a bar of 600 and a margin of 8 on either side.
    map.resize(616, 400);
    QVERIFY(map.blocks().isEmpty());
    map.set_info(recorded());
    // The parts follow one another: the loader ends at 0x2000, and 4100 stored bytes, 0x1004,
    // later .data begins at 0x3004.
    QCOMPARE(labels(map, ImageMap::Bar::prom),
             (QStringList{"start-up code and loader  0x00000000  8192 bytes",
                          ".text (packed from 9000 bytes)  0x00002000  4100 bytes",
                          ".data  0x00003004  1200 bytes"}));
    // In RAM .text takes its unpacked 9000 bytes, 0x2328, and the last block reaches from the
    // loader's data up to the end of RAM.
    QCOMPARE(labels(map, ImageMap::Bar::ram),
             (QStringList{".text  0x40000000  9000 bytes", ".data  0x40002328  1200 bytes",
                          "zero fill  0x400027d8  512 bytes",
                          "stack and loader data  0x401ff000  4096 bytes"}));
    QCOMPARE(map.use_text(), QStringLiteral("PROM use: 20480 bytes of 65536 bytes, 31.3 %"));
    QVERIFY(!map.over_full());

    // 600 pixels stand for the 64 kB PROM and for the 2 MB RAM.
    const QList<ImageMap::Block> blocks = map.blocks();
    // Blocks 0 to 2 belong to the PROM bar and 3 to 6 to the RAM bar. The loader takes 8192 of
    // 65536 bytes, an eighth, hence 75 pixels, and .text starts at 83.
    QCOMPARE(blocks[0].rect.left(), 8.0);
    QCOMPARE(blocks[0].rect.width(), 600.0 * 8192 / 65536);
    QCOMPARE(blocks[1].rect.left(), 8.0 + 600.0 * 8192 / 65536);
    QCOMPARE(blocks[6].rect.left(), 8.0 + 600.0 * (0x401ff000 - 0x40000000) / 0x200000);
    // Too small for the scale, still visible.
    QCOMPARE(blocks[5].rect.width(), 2.0);
    QVERIFY(!has_red(map.grab().toImage()));
}

void TestImagePage::map_over_full_prom()
{
    ImageInfo info = recorded();
    // Capacity and percentage are changed together so that they agree: 20480 is 125 per cent of
    // 16384.
    info.prom_capacity = 16384;
    info.prom_percent = 125.0;
    ImageMap map;
    map.resize(616, 400);
    map.set_info(info);
    QVERIFY(map.over_full());
    QCOMPARE(map.use_text(), QStringLiteral("PROM use: 20480 bytes of 16384 bytes, 125.0 %"));
    // The bar spans the image, so the part past the PROM shows.
    QCOMPARE(map.blocks()[0].rect.width(), 600.0 * 8192 / 20480);
    QVERIFY(has_red(map.grab().toImage()));

    // Without a capacity there is no limit to pass, so the use is given in bytes alone.
    info.prom_capacity.reset();
    info.prom_percent.reset();
    map.set_info(info);
    QVERIFY(!map.over_full());
    QCOMPARE(map.use_text(), QStringLiteral("PROM use: 20480 bytes (no PROM size given)"));
}

void TestImagePage::page_follows_the_runs()
{
    // Set before the run, because a child process takes over the environment as it is when it
    // starts.
    qputenv("STANDIN_INFO", QFile::encodeName(recorded_path));
    MainWindow window;
    ImagePage *page = window.image();
    auto *tabs = named<QTabWidget>(window, "tabs");
    QCOMPARE(tabs->indexOf(page), tabs->indexOf(named(window, "tab_out")) + 1);
    QCOMPARE(tabs->tabText(tabs->indexOf(page)), QStringLiteral("&Image"));
    named<QListWidget>(window, "flg_input_files")->addItem("a.o");

    named<QAbstractButton>(window, "ui_run")->click();
    // The run goes on in the event loop after click() returns, so the result is polled for, up to
    // ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(page->map()->info().has_value(), 10000);
    QCOMPARE(page->status_text(),
             QStringLiteral("Image: /home/user/work/prom.out (elf, 23816 bytes)"));
    QCOMPARE(page->map()->info()->sections.size(), 2);
    // The option widgets are what they were: the page adds no option.
    QCOMPARE(window.collect_options(false), (QStringList{"input_files a.o", "orva3"}));

    qputenv("STANDIN_EXIT", "3");
    named<QAbstractButton>(window, "ui_run")->click();
    QTRY_COMPARE_WITH_TIMEOUT(page->status_text(),
                              QStringLiteral("No image: bootkiln exited with code 3 (see Output)."),
                              10000);
    // A failed run must also take away the picture of the run before it.
    QVERIFY(!page->map()->info());

    qunsetenv("STANDIN_EXIT");
    qunsetenv("STANDIN_INFO");
    named<QAbstractButton>(window, "ui_run")->click();
    // The status still holds the text of the failed run, so the wait is for the new beginning. The
    // full comparison afterwards shows both texts if they differ.
    QTRY_VERIFY_WITH_TIMEOUT(page->status_text().startsWith("No picture of "), 10000);
    QCOMPARE(page->status_text(), "No picture of " + QDir::current().absoluteFilePath("prom.out") +
                                      ": bootkiln: error: --info: not known to this stand-in");
}

// 10^5 sections: the first of each bar drawn and listed one by one, the
// rest summed up in one block and one line, so that the page's size and
// its drawing do not grow with them.
void TestImagePage::many_sections_draw_as_fast_as_few()
{
    ImageInfo info = recorded();
    const ImageInfo::Section first = info.sections.first();
    info.sections.clear();
    info.zero_fills.clear();
    // PROM offsets rise with i while RAM addresses fall, so the two bars need different orders: s0
    // comes first in PROM, and s99999, at 0x40000008, first in RAM.
    for (int i = 0; i < 100000; ++i) {
        ImageInfo::Section s = first;
        s.name = QStringLiteral("s%1").arg(i);
        s.address = 0x40000000 + 8 * qint64(100000 - i); // table order is not address order
        s.size = 8;
        s.prom = 0x2000 + 4 * qint64(i);
        s.stored = 4;
        s.compressed = false;
        info.sections.append(s);
    }
    ImageMap map;
    map.resize(616, 400);
    map.set_info(info);
    const QStringList prom = labels(map, ImageMap::Bar::prom);
    const QStringList ram = labels(map, ImageMap::Bar::ram);
    // The loader, 64 sections drawn singly, and one block for the rest.
    QCOMPARE(prom.size(), 1 + 64 + 1);
    QCOMPARE(prom[1], QStringLiteral("s0  0x00002000  4 bytes"));
    // 100000 less 64 leaves 99936 sections of 4 bytes, 399744 in all. They begin after the 64
    // drawn ones, at 0x2000 + 64 * 4 = 0x2100.
    QCOMPARE(prom.last(),
             QStringLiteral("and 99936 more sections (399744 bytes stored in all)  0x00002100  "
                            "399744 bytes"));
    // 64 sections, the block for the rest, and the stack with the loader's data last.
    QCOMPARE(ram.size(), 64 + 1 + 1);
    QCOMPARE(ram[0], QStringLiteral("s99999  0x40000008  8 bytes"));
    QVERIFY(ram[64].startsWith(QStringLiteral("and 99936 more sections and zero fills (")));
    // grab() makes the map paint itself, so drawing is exercised along with the layout.
    QVERIFY(!map.grab().toImage().isNull());
    // As tall as with a thousand sections.
    const QSize hint = map.sizeHint();
    // 1000 sections are still more than 64, so the legend has as many lines as before and the size
    // hint must not change.
    info.sections.resize(1000);
    map.set_info(info);
    QCOMPARE(map.sizeHint(), hint);
}

// A description that contradicts itself gets no picture, and says why.
void TestImagePage::contradictions_are_refused()
{
    QFile recorded_file(recorded_path);
    QVERIFY(recorded_file.open(QIODevice::ReadOnly));
    QByteArray json = recorded_file.readAll();
    json.replace("\"percent\": 31.25", "\"percent\": 12.5");
    const QString contradicting = home_file(*home, "contradicting.json");
    write_bytes(contradicting, json);
    qputenv("STANDIN_INFO", QFile::encodeName(contradicting));
    MainWindow window;
    named<QListWidget>(window, "flg_input_files")->addItem("a.o");
    named<QAbstractButton>(window, "ui_run")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.image()->status_text().startsWith("No picture of "), 10000);
    QCOMPARE(window.image()->status_text(),
             "No picture of " + QDir::current().absoluteFilePath("prom.out") +
                 ": its description contradicts itself: \"prom.percent\" (12.5) is not "
                 "\"prom.used\" (20480) in per cent of \"prom.capacity\" (65536)");
    // The refused description is not kept by the map either.
    QVERIFY(!window.image()->map()->info());
}

QTEST_MAIN(TestImagePage)
#include "test_imagepage.moc"
