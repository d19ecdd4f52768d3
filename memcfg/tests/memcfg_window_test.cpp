// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The calculator inside the real main window: the form's own widget
// classes, value tables and default markers, with HOME pointing at an empty
// folder so that no settings file is read.

#include "memcfg_window_test.h"

#include "mainwindowprobe.h"
#include "memcfg.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>
#include <QTest>

namespace
{

const QStringList word_names = {"flg_memcfg1",     "flg_memcfg2",      "flg_memcfg3",
                                "flg_ddrspa_cfg1", "flg_ddr2spa_cfg1", "flg_ddr2spa_cfg3"};

const QStringList default_words = {"0x10718022", "0x08201020", "0x00185000",
                                   "0xa1a082bc", "0x91a082bc", "0x02290000"};

QStringList words(QWidget *window)
{
    QStringList out;
    for (const QString &name : word_names)
        out << form<QLineEdit>(window, name)->text();
    return out;
}

// What a spin box shows, prefix, suffix and default marker included.
QString shown(QWidget *window, const char *name)
{
    return form<QAbstractSpinBox>(window, name)->text();
}

} // namespace

void MemcfgWindowTest::defaults_and_forced_rebuild()
{
    ScratchHome home;
    MainWindow window;
    QCOMPARE(words(&window), default_words);

    CMemcfg &memcfg = MainWindowProbe::memcfg(&window);
    QVERIFY(memcfg.active);
    auto *hex_sta = form<QCheckBox>(&window, "ctrl_hex_sta");
    auto *hex_ddr = form<QCheckBox>(&window, "ctrl_hex_ddr");
    hex_sta->setChecked(true);
    hex_ddr->setChecked(true);
    form<QLineEdit>(&window, "flg_memcfg1")->setText("0x18f00123");
    form<QLineEdit>(&window, "flg_ddr2spa_cfg3")->setText("0xffffffff");
    memcfg.recompute(true);
    QCOMPARE(words(&window), QStringList({"0x10f00133", "0x08201020", "0x00185000", "0xa1a082bf",
                                          "0x91a082bf", "0xe229ffff"}));
    QVERIFY(hex_sta->isChecked());
    QVERIFY(hex_ddr->isChecked());
}

void MemcfgWindowTest::parameters_through_the_form()
{
    ScratchHome home;
    MainWindow window;
    form<QSpinBox>(&window, "flg_freq")->setValue(100);
    form<QCheckBox>(&window, "ctrl_nosdram")->setChecked(false);
    form<QSpinBox>(&window, "flg_trp")->setValue(25);
    form<QSpinBox>(&window, "flg_cas")->setValue(1);
    form<QSpinBox>(&window, "ctrl_sdramsz")->setValue(3);
    form<QSpinBox>(&window, "flg_col")->setValue(2);
    form<QCheckBox>(&window, "flg_rmw")->setChecked(true);
    form<QCheckBox>(&window, "flg_nosram")->setChecked(true);
    form<QSpinBox>(&window, "flg_ramrws")->setValue(1);
    form<QSpinBox>(&window, "flg_ramwws")->setValue(2);
    form<QCheckBox>(&window, "flg_edac")->setChecked(true);
    QCOMPARE(words(&window), QStringList({"0x10718022", "0xe5d87069", "0x0030b200", "0xa1a082bc",
                                          "0x91a082bc", "0x02290000"}));
    // The codes are table indexes, whatever number the box shows.
    QCOMPARE(shown(&window, "ctrl_sdramsz"), "32 MB");
    QCOMPARE(shown(&window, "flg_col"), "1024 B");
}

void MemcfgWindowTest::words_through_the_form()
{
    ScratchHome home;
    MainWindow window;
    form<QCheckBox>(&window, "ctrl_hex_sta")->setChecked(true);
    form<QCheckBox>(&window, "ctrl_hex_ddr")->setChecked(true);
    // One edit: its pass decodes this word and the DDR word 0xa1a082bc too.
    form<QLineEdit>(&window, "flg_memcfg2")->setText("0x8bb85020");

    // Durations come back as whole clock periods; the default markers
    // follow every value the calculator sets.
    QCOMPARE(shown(&window, "flg_trfc"), "80 ns");
    QCOMPARE(shown(&window, "flg_trp"), "40 ns");
    QCOMPARE(shown(&window, "ctrl_sdramsz"), "512 MB (def)");
    QCOMPARE(shown(&window, "flg_col"), "512 B (def)");
    QVERIFY(!form<QCheckBox>(&window, "ctrl_nosdram")->isChecked());
    QCOMPARE(shown(&window, "flg_ddrfreq"), "86 MHz");
    QCOMPARE(shown(&window, "flg_ddrrefresh"), "8.2 us");
    QCOMPARE(shown(&window, "flg_ddrram"), "64 MB (def)");

    // A clock the widget cannot show in full is clamped there.
    form<QSpinBox>(&window, "flg_freq")->setValue(33);
    QCOMPARE(shown(&window, "flg_trfc"), "100 ns");
    QCOMPARE(shown(&window, "flg_trp"), "60 ns");
    QCOMPARE(words(&window).mid(1, 1), QStringList("0x8bb85020"));
}

QTEST_MAIN(MemcfgWindowTest)
