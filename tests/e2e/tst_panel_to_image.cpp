// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// kilnpanel to image, end to end: form states go through the real window's
// run() and argument assembly into the real bootkiln beside this program,
// on the demo application, and every image is read back: the image words,
// the section table with each stored section against the demo's own bytes,
// and the register values in the start-up plan; the images of the ORVA3 board
// the simulator models are also booted to the demo's idle loop.
//
// This program lives beside bootkiln on purpose: the window finds the
// generator by appending its own folder to the search path, and the search
// path given here holds no bootkiln of its own. The install test runs a copy
// of it from the installed bin folder.

#include "decode.h"
#include "elfimage.h"
#include "imageinfo.h"
#include "imagemap.h"
#include "imagepage.h"
#include "kilnplan.h"
#include "windowprobe.h"

#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// The usual system folders: the cross toolchain is there, bootkiln is not.
const char *const system_path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
constexpr quint32 ram_base = 0x40000000;
constexpr int run_timeout_ms = 120000;

// Image words that hold for every image of the demo unless a row says else.
using Words = QMap<QString, quint32>;
using Constants = QList<quint32>;

// The console UART's scaler: the UART samples each bit eight times.
quint32 uart_scaler(quint32 freq_mhz, quint32 baud)
{
    const quint64 divisor = quint64(baud) * 8;
    return quint32((quint64(freq_mhz) * 1000000 + divisor / 2) / divisor - 1);
}

// Like set_form, with a text for a combo box choosing the item of that text.
void apply_form(MainWindow &window, const FormSettings &settings)
{
    for (const FormSetting &setting : settings) {
        auto *combo = window.findChild<QComboBox *>(setting.first);
        if (combo && setting.second.typeId() == QMetaType::QString) {
            const int index = combo->findText(setting.second.toString());
            QVERIFY2(index >= 0,
                     qPrintable(setting.first + " has no item " + setting.second.toString()));
            combo->setCurrentIndex(index);
        } else {
            set_form(window, setting.first, setting.second);
        }
    }
}

QString pane_text(const MainWindow &window)
{
    return pane_paragraphs(window).join(QLatin1Char('\n'));
}

quint32 hex_text(const MainWindow &window, const char *name)
{
    bool ok = false;
    const quint32 value = named<QLineEdit>(window, name)->text().toUInt(&ok, 16);
    if (!ok)
        qFatal("%s does not hold a register word", name);
    return value;
}

} // namespace

class PanelToImage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void images_data();
    void images();
    void run_button_builds_prom_out();
    void first_run_settings_build_the_demo();
    void erc32_refuses_the_demo_linked_for_orva();
    void command_line_run_builds_the_same_image();
    void settings_file_builds_what_bootkiln_builds_data();
    void settings_file_builds_what_bootkiln_builds();

private:
    // Starts the window's run in `folder` and waits for the generator's end;
    // false when it never ends.
    bool run_in(MainWindow &window, const QString &folder, bool press_button);
    void check_sections(const ElfImage &image, bool compressed);
    void check_boot(const QString &image, quint32 stack_top);
    // Runs a program beside this one in `folder`, in a shell without a
    // display, and waits for its end; what it said goes to `said`.
    static bool run_beside(const char *program, const QStringList &arguments, const QString &folder,
                           QByteArray *said);

    ElfImage demo;
    QString demo_path = QStringLiteral(KILN_DEMO_ELF);
};

void PanelToImage::initTestCase()
{
    qputenv("PATH", system_path);
    QVERIFY2(QStandardPaths::findExecutable(QStringLiteral("bootkiln")).isEmpty(),
             "a bootkiln on the system search path would hide the one beside this program");
    QVERIFY(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/bootkiln"));
    QString error;
    QVERIFY2(demo.load(demo_path, &error), qPrintable(error));
    QVERIFY(!demo.segments().isEmpty());
}

bool PanelToImage::run_in(MainWindow &window, const QString &folder, bool press_button)
{
    const QString saved = QDir::currentPath();
    QDir::setCurrent(folder);
    QProcess &process = MainWindowProbe::process(&window);
    QSignalSpy finished(&process, &QProcess::finished);
    if (press_button)
        QTest::mouseClick(named<QAbstractButton>(window, "ui_run"), Qt::LeftButton);
    else
        call(window, "run");
    const bool ended = process.state() == QProcess::NotRunning || finished.wait(run_timeout_ms);
    QDir::setCurrent(saved);
    return ended;
}

void PanelToImage::images_data()
{
    QTest::addColumn<FormSettings>("form");
    QTest::addColumn<QString>("output");
    QTest::addColumn<Words>("words");
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<Constants>("constants");
    QTest::addColumn<bool>("form_words");
    QTest::addColumn<quint32>("stack_top");
    QTest::addColumn<bool>("boots");

    const QString prom = QStringLiteral("prom.out");
    const quint32 default_stack = ram_base + 2048 * 1024;
    const Constants default_uart = {uart_scaler(50, 19200)};
    auto words = [this](const Words &changes) {
        Words w = {{"bmsg", 1}, {"freq", 50000000}, {"_entry", demo.entry()},
                   {"_mp", 0},  {"_iserc32", 0},    {"_agga4", 0}};
        for (auto it = changes.begin(); it != changes.end(); ++it)
            w[it.key()] = it.value();
        // An expectation of all ones drops the word from the check.
        for (const QString &name : w.keys()) {
            if (w[name] == 0xffffffffu)
                w.remove(name);
        }
        return w;
    };
    constexpr quint32 unchecked = 0xffffffffu;

    QTest::newRow("defaults") << FormSettings{} << prom << words({}) << true << default_uart << true
                              << default_stack << true;
    QTest::newRow("nocomp_stores_sections_plain")
        << FormSettings{{"flg_nocomp", true}} << prom << words({}) << false << default_uart << true
        << default_stack << true;
    QTest::newRow("nomsg_clears_bmsg")
        << FormSettings{{"flg_nomsg", true}} << prom << words({{"bmsg", 0}}) << true << default_uart
        << true << default_stack << true;
    QTest::newRow("freq_40_baud_38400")
        << FormSettings{{"flg_freq", 40}, {"flg_baud", QStringLiteral("38400")}} << prom
        << words({{"freq", 40000000}}) << true << Constants{uart_scaler(40, 38400)} << true
        << default_stack << true;
    QTest::newRow("output_file_o")
        << FormSettings{{"flg_o", QStringLiteral("demo.prom")}} << QStringLiteral("demo.prom")
        << words({}) << true << default_uart << true << default_stack << true;
    // Typed words reach the memory controller as typed; low bits set, so a
    // lost "%lo" half shows. memcfg2's bank size field (bits 9-12, 13)
    // names 64 MB of SRAM, which the form passes on as the RAM size.
    QTest::newRow("hex_mode_typed_words")
        << FormSettings{{"ctrl_hex_sta", true},
                        {"flg_memcfg1", QStringLiteral("0x0003c2ab")},
                        {"flg_memcfg2", QStringLiteral("0x00001a75")}}
        << prom << words({}) << true << Constants{0x0003c2ab, 0x00001a75} << true
        << ram_base + 64 * 1024 * 1024 << true;
    // Two 4096 kB SRAM banks with one wait state both ways, and two 128 MB
    // SDRAM banks: the start-up code writes the words the form's calculator
    // shows, and the stack tops the 8 MB of SRAM.
    QTest::newRow("parameter_mode_sram_sdram")
        << FormSettings{{"ctrl_ramsz", 9},    {"flg_ramcs", 2},        {"flg_ramrws", 1},
                        {"flg_ramwws", 1},    {"ctrl_nosdram", false}, {"ctrl_sdramsz", 5},
                        {"flg_sdrambanks", 2}}
        << prom << words({}) << true << default_uart << true << ram_base + 8192 * 1024 << true;
    QTest::newRow("nopnp_with_addresses")
        << FormSettings{{"flg_nopnp", true},
                        {"flg_uart", QStringLiteral("0x80000400")},
                        {"flg_gpt", QStringLiteral("0x80000500")},
                        {"flg_irqmp", QStringLiteral("0x80000600")}}
        << prom << words({}) << true
        << Constants{0x80000400, 0x80000500, 0x80000600, uart_scaler(50, 19200)} << true
        << default_stack << false;
    QTest::newRow("stack") << FormSettings{{"flg_stack", QStringLiteral("0x40180000")}} << prom
                           << words({}) << true << default_uart << true << quint32(0x40180000)
                           << true;
    QTest::newRow("entry") << FormSettings{{"flg_entry", QStringLiteral("0x40000100")}} << prom
                           << words({{"_entry", 0x40000100}}) << true << default_uart << true
                           << default_stack << false;

    // The DDR words as computed (128 MB banks at 200 MHz) and as typed, the
    // debug unit's control word at its own address, the SPI option.
    QTest::newRow("ddr_parameters")
        << FormSettings{{"flg_ddrram", 4}, {"flg_ddrfreq", 200}} << prom << words({}) << true
        << Constants{0xfe208616} << true << default_stack << true;
    QTest::newRow("ddr_hex_mode_typed_words")
        << FormSettings{{"ctrl_hex_ddr", true},
                        {"flg_ddrspa_cfg1", QStringLiteral("0x12345679")},
                        {"flg_ddr2spa_cfg1", QStringLiteral("9abcdef1")},
                        {"flg_ddr2spa_cfg3", QStringLiteral("0x0fedcba9")}}
        << prom << words({}) << true << Constants{0x12345679, 0x9abcdef1, 0x0fedcba9} << true
        << default_stack << true;
    QTest::newRow("debug_unit_trace_break")
        << FormSettings{{"flg_dsutrace", true},
                        {"flg_dsubreak", true},
                        {"flg_dsustart", QStringLiteral("0x90100000")}}
        << prom << words({}) << true << Constants{0x90100000, 0xef} << true << default_stack
        << false;
    QTest::newRow("spi_alternate_scaler")
        << FormSettings{{"flg_spimeas", true}} << prom << words({}) << true << default_uart << true
        << default_stack << true;
    QTest::newRow("orva2") << FormSettings{{"flg_orva2", true}} << prom << words({}) << true
                           << default_uart << true << default_stack << false;
    QTest::newRow("mp_two_processors_pnp")
        << FormSettings{{"flg_mp", true},
                        {"flg_entry", QStringLiteral("0x40000000,0x40100000")},
                        {"flg_stack", QStringLiteral("0x400ffff0,0x401ffff0")}}
        << prom << words({{"_mp", 1}, {"_entry", unchecked}}) << true << default_uart << true
        << unchecked << false;
    QTest::newRow("mp_two_processors_own_uarts")
        << FormSettings{{"flg_nopnp", true},
                        {"flg_mp", true},
                        {"flg_entry", QStringLiteral("0x40000000,0x40100000")},
                        {"flg_stack", QStringLiteral("0x400ffff0,0x401ffff0")},
                        {"flg_uart", QStringLiteral("0x80000100,0x80000900")}}
        << prom << words({{"_mp", 1}, {"_entry", unchecked}}) << true << default_uart << true
        << unchecked << false;
}

void PanelToImage::images()
{
    QFETCH(FormSettings, form);
    QFETCH(QString, output);
    QFETCH(Words, words);
    QFETCH(bool, compressed);
    QFETCH(Constants, constants);
    QFETCH(bool, form_words);
    QFETCH(quint32, stack_top);
    QFETCH(bool, boots);

    // Each window starts from the built-in form and leaves its home
    // settings file in a folder of its own.
    ScratchHome home;
    MainWindow window;
    named<QListWidget>(window, "flg_input_files")->addItem(demo_path);
    apply_form(window, form);
    if (QTest::currentTestFailed())
        return;
    call(window, "update_ui");
    QTemporaryDir folder;
    QVERIFY(run_in(window, folder.path(), false));

    const QString pane = pane_text(window);
    QVERIFY2(pane.contains("\ndarkGreen|Bootkiln exited normally\n"), qPrintable(pane));

    ElfImage image;
    QString error;
    QVERIFY2(image.load(folder.filePath(output), &error), qPrintable(error));
    QCOMPARE(image.entry(), 0u); // the trap table at the default reset address

    for (auto it = words.begin(); it != words.end(); ++it) {
        QVERIFY2(image.has_symbol(it.key()), qPrintable(it.key()));
        QCOMPARE(image.word_at(image.symbol(it.key())), it.value());
    }
    QCOMPARE(image.bytes_at(image.symbol("filename"), 13), QByteArray("kilndemo.elf", 13));
    check_sections(image, compressed);
    if (QTest::currentTestFailed())
        return;

    // The register values and addresses the start-up code takes from its plan.
    QSet<quint32> loaded;
    QVERIFY(image.has_symbol("_prom_plan"));
    for (quint32 at = 0; at < KILN_PLAN_SIZE; at += 4)
        loaded.insert(image.word_at(image.symbol("_prom_plan") + at));
    if (form_words) {
        // The memory controller gets the words the form shows, typed or
        // computed by the calculator from the parameters.
        constants << hex_text(window, "flg_memcfg1") << hex_text(window, "flg_memcfg2");
        if (!named<QAbstractButton>(window, "ctrl_nosdram")->isChecked())
            constants << hex_text(window, "flg_memcfg3");
    }
    for (quint32 value : constants)
        QVERIFY2(loaded.contains(value), qPrintable(QString::number(value, 16)));

    if (boots)
        check_boot(folder.filePath(output), stack_top);

    if (stack_top != 0xffffffffu) {
        // The boot code's data lies just below the stack top, the loader's
        // stack below that.
        quint32 data_end = 0;
        for (const char *name : {".data", ".bss"}) {
            if (const ElfImage::Section *s = image.section(name))
                data_end = qMax(data_end, s->addr + s->size);
        }
        QVERIFY2(data_end <= stack_top && stack_top - data_end < 16,
                 qPrintable(QString::number(data_end, 16)));
    }
}

// The table holds one entry per demo segment with contents, in address
// order, and each stored section is the segment's bytes: plain or
// expanding through the host build of Decode.
void PanelToImage::check_sections(const ElfImage &image, bool compressed)
{
    QList<ElfImage::Segment> expected = demo.segments();
    std::sort(expected.begin(), expected.end(),
              [](const auto &a, const auto &b) { return a.paddr < b.paddr; });
    const quint32 table = image.symbol("sections");
    QVERIFY(image.has_symbol("sections"));
    int i = 0;
    for (;; ++i) {
        const quint32 entry = table + 32 * quint32(i);
        const quint32 paddr = image.word_at(entry);
        const quint32 raddr = image.word_at(entry + 4);
        const quint32 len = image.word_at(entry + 8);
        const quint32 comp = image.word_at(entry + 12);
        if (paddr == 0 && raddr == 0)
            break;
        QVERIFY2(i < expected.size(), "more table entries than demo segments");
        const ElfImage::Segment &segment = expected[i];
        const QByteArray original = demo.segment_bytes(segment);
        QCOMPARE(paddr, segment.paddr);
        QCOMPARE(comp != 0, compressed);
        QVERIFY(image.bytes_at(entry + 16, 16).contains('\0'));
        if (!compressed) {
            QVERIFY((len >> 2) + 1 >= (segment.filesz + 3) / 4);
            QCOMPARE(image.bytes_at(raddr, segment.filesz), original);
            continue;
        }
        const QByteArray stream = image.bytes_from(raddr);
        QByteArray out((segment.filesz + 3) & ~3u, '\xee');
        QCOMPARE(kiln_decode_bounded(reinterpret_cast<const unsigned char *>(stream.constData()),
                                     stream.size(), reinterpret_cast<unsigned char *>(out.data()),
                                     out.size()),
                 0);
        QCOMPARE(out.left(original.size()), original);
    }
    QCOMPARE(i, expected.size());
}

// The image boots on the simulated ORVA3 board, with RAM up to its stack
// top, into the demo's idle loop.
void PanelToImage::check_boot(const QString &image, quint32 stack_top)
{
    const quint32 ram_bytes = qMax<quint32>(stack_top - ram_base, 4 * 1024 * 1024);
    QProcess sim;
    sim.setProcessChannelMode(QProcess::MergedChannels);
    sim.start(KILN_BOOTSIM, {"--ram-size", QString::number(ram_bytes), "--max-insns", "50000000",
                             "--stop-on", "Idling.", image});
    QVERIFY(sim.waitForFinished(run_timeout_ms));
    const QByteArray console = sim.readAll();
    QVERIFY2(sim.exitCode() == 0, console.constData());
    QVERIFY2(console.contains("Hello from the Boot Kiln demo, started at 0x40000000\n\r"),
             console.constData());
}

// The "&Run" button with nothing but the demo chosen: the window finds the
// bootkiln beside it and the image lands in the working folder.
// Also where another bootkiln comes first on the search path: the window
// runs the one beside it and says so.
void PanelToImage::run_button_builds_prom_out()
{
    ScratchHome home;
    QTemporaryDir decoy;
    QFile other(decoy.filePath("bootkiln"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("#!/bin/sh\necho another bootkiln >&2\nexit 1\n");
    other.close();
    other.setPermissions(other.permissions() | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(decoy.path()) + ':' + system_path);

    MainWindow window;
    named<QListWidget>(window, "flg_input_files")->addItem(demo_path);
    QTemporaryDir folder;
    const bool ended = run_in(window, folder.path(), true);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", system_path);
    QVERIFY(ended);

    const QString beside = QCoreApplication::applicationDirPath() + "/bootkiln";
    QVERIFY(path.startsWith(QFile::encodeName(QCoreApplication::applicationDirPath()) + ':'));
    const QStringList pane = pane_paragraphs(window);
    QCOMPARE(pane.value(0), "darkGreen|Running " + beside + " in " + folder.path());
    QCOMPARE(pane.value(1), "darkGreen|> bootkiln -orva3 -ramsize 2048 " + demo_path);
    QVERIFY2(pane.contains("darkGreen|Bootkiln exited normally"), qPrintable(pane.join('\n')));
    ElfImage image;
    QString error;
    QVERIFY2(image.load(folder.filePath("prom.out"), &error), qPrintable(error));
    QVERIFY(image.has_symbol("sections"));

    // The Image page shows what bootkiln --info says about that image.
    ImagePage *page = window.image();
    QTRY_VERIFY_WITH_TIMEOUT(page->map()->info().has_value(), 10000);
    QProcess info;
    info.start(beside, {"--info", "--json", folder.filePath("prom.out")});
    QVERIFY(info.waitForFinished(10000));
    ImageInfo expected;
    QVERIFY2(read_image_info(info.readAllStandardOutput(), &expected, &error), qPrintable(error));
    const ImageInfo &shown = *page->map()->info();
    QCOMPARE(shown.path, folder.filePath("prom.out"));
    QCOMPARE(shown.prom_used, expected.prom_used);
    QCOMPARE(shown.sections.size(), expected.sections.size());
    QCOMPARE(shown.sections.value(0).name, QStringLiteral(".text"));
    QCOMPARE(shown.sections.value(0).address, expected.sections.value(0).address);
    QVERIFY(page->map()->use_text().startsWith("PROM use: "));
}

// The home settings file the run command writes on a first run: one line
// naming the demo, without a line end. The window comes up with the demo
// listed and Run builds its image.
void PanelToImage::first_run_settings_build_the_demo()
{
    ScratchHome home;
    write_bytes(home_file(home, ".bootkiln"), "input_files " + demo_path.toLocal8Bit());

    MainWindow window;
    const auto *files = named<QListWidget>(window, "flg_input_files");
    QCOMPARE(files->count(), 1);
    QCOMPARE(files->item(0)->text(), demo_path);
    QTemporaryDir folder;
    QVERIFY(run_in(window, folder.path(), true));
    QVERIFY2(pane_text(window).contains("darkGreen|Bootkiln exited normally"),
             qPrintable(pane_text(window)));
    QVERIFY(QFileInfo::exists(folder.filePath("prom.out")));
}

// The demo is linked for ORVA RAM at 0x40000000; ERC32 RAM starts at
// 0x02000000, so the image could never boot: the pane shows why and no
// image is written.
void PanelToImage::erc32_refuses_the_demo_linked_for_orva()
{
    ScratchHome home;
    MainWindow window;
    named<QListWidget>(window, "flg_input_files")->addItem(demo_path);
    apply_form(window, FormSettings{{"flg_erc32", true}});
    call(window, "update_ui");
    QTemporaryDir folder;
    QVERIFY(run_in(window, folder.path(), false));
    const QString pane = pane_text(window);
    QVERIFY2(
        pane.contains("darkRed|bootkiln: error: -erc32: " + demo_path +
                      ": segment 0x40000000 to ") &&
            pane.contains(" lies outside the ERC32 RAM (0x02000000 to 0x02200000, by -ramsize)"),
        qPrintable(pane));
    QVERIFY(!QFileInfo::exists(folder.filePath("prom.out")));
}

// An AGGA4 image with the raw binary and the S-records beside it, set up in
// the form: the window's Run and `kilnpanel --run` on the saved settings
// file, in a shell without a display, write the same bytes, and the home
// settings file stays as it was.
void PanelToImage::command_line_run_builds_the_same_image()
{
    ScratchHome home;
    const QByteArray home_settings = "freq 30";
    write_bytes(home_file(home, ".bootkiln"), home_settings);
    MainWindow window;
    window.reset_to_defaults();
    named<QListWidget>(window, "flg_input_files")->addItem(demo_path);
    apply_form(window, FormSettings{{"flg_agga4", true},
                                    {"ctrl_write_binary", true},
                                    {"flg_binary", QStringLiteral("demo image.bin")},
                                    {"ctrl_write_srec", true},
                                    {"flg_srec", QStringLiteral("demo.srec")},
                                    {"flg_o", QStringLiteral("demo.prom")},
                                    {"flg_uart", QStringLiteral("0x80000400")}});
    QTemporaryDir from_window;
    QVERIFY(run_in(window, from_window.path(), true));
    QVERIFY2(pane_text(window).contains("darkGreen|Bootkiln exited normally"),
             qPrintable(pane_text(window)));
    const QString settings = home_file(home, "agga4.bootkiln");
    {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        window.write_settings(&file);
    }

    QTemporaryDir from_shell;
    QByteArray said;
    QVERIFY2(run_beside("kilnpanel", {"--run", settings}, from_shell.path(), &said),
             said.constData());
    QVERIFY2(said.contains("(ELF image for AGGA4)"), said.constData());

    for (const char *name : {"demo.prom", "demo image.bin", "demo.srec"}) {
        const QByteArray built = file_bytes(QDir(from_window.path()).filePath(name));
        QVERIFY2(!built.isEmpty() && built != "<missing>", name);
        QVERIFY2(file_bytes(QDir(from_shell.path()).filePath(name)) == built, name);
    }
    QCOMPARE(file_bytes(home_file(home, ".bootkiln")), home_settings);
}

// The newest options in a settings file written by hand: kilnpanel --run
// builds the very image bootkiln builds when they are given to it by hand,
// with bootkiln's defaults for the rest.
void PanelToImage::settings_file_builds_what_bootkiln_builds_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("maxcomp") << QByteArray("maxcomp 1\n") << QStringList{"-maxcomp"};
    QTest::newRow("maxcomp_selfcheck_continue")
        << QByteArray("maxcomp 1\nselfcheck 1\nselfcheck_continue 1\n")
        << QStringList{"-maxcomp", "-selfcheck", "continue"};
    QTest::newRow("selfcheck_bare") << QByteArray("selfcheck 1\n") << QStringList{"-selfcheck"};
}

void PanelToImage::settings_file_builds_what_bootkiln_builds()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, options);
    ScratchHome home;
    const QString settings = home_file(home, "new.bootkiln");
    write_bytes(settings, "input_files " + demo_path.toUtf8() + "\n" + lines);

    QTemporaryDir from_panel;
    QTemporaryDir by_hand;
    QByteArray said;
    QVERIFY2(run_beside("kilnpanel", {"--run", settings}, from_panel.path(), &said),
             said.constData());
    QVERIFY2(run_beside("bootkiln", options + QStringList{demo_path}, by_hand.path(), &said),
             said.constData());
    const QByteArray built = file_bytes(QDir(by_hand.path()).filePath("prom.out"));
    QVERIFY(!built.isEmpty() && built != "<missing>");
    QVERIFY(file_bytes(QDir(from_panel.path()).filePath("prom.out")) == built);
}

bool PanelToImage::run_beside(const char *program, const QStringList &arguments,
                              const QString &folder, QByteArray *said)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                      QLatin1String(program),
                  arguments);
    const bool ended = process.waitForFinished(run_timeout_ms);
    *said = process.readAllStandardOutput() + process.readAllStandardError();
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QTEST_MAIN(PanelToImage)
#include "tst_panel_to_image.moc"
