// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// The calculator against a stand-in Memory page: the watched widgets named,
// nested and ranged as in the form, as plain Qt widgets (the calculator
// finds them by object name and base class, as it finds the form's own).
// Known answers are the worked examples of the calculator's design notes.

#include "memcfg.h"
#include "regwords.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHash>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace
{

// Drives CMemcfg through a hand-built widget tree and compares its six word fields and its
// parameter widgets with worked answers. Form builds the tree and reads it back; Calculator joins
// it to a connected CMemcfg and forces a first recompute, so its tests start from default_words.
// With a hex box clear, parameters are encoded into that group's words; with it ticked, words are
// decoded into parameters. Ticking a box starts no pass by itself, so an edit or a recompute has
// to follow. The names stand in the order of regwords::Word, and code below indexes both alike.
const QStringList word_names = {"flg_memcfg1",     "flg_memcfg2",      "flg_memcfg3",
                                "flg_ddrspa_cfg1", "flg_ddr2spa_cfg1", "flg_ddr2spa_cfg3"};

// These follow from the defaults in spins. In memcfg2, tRFC 66 ns at 50 MHz (20 ns period) gives
// ceil((66 - 60) / 20) = 1 in bits 27-29, or 0x08000000. In memcfg3, trunc(7.8 * 50 - 0.5) = 389 =
// 0x185 sits at bit 12. In the DDR word, trunc(90 * 7.8 - 1.5) = 700 = 0x2bc is the reload, with
// the fixed bit 15 above it.
const QStringList default_words = {"0x10718022", "0x08201020", "0x00185000",
                                   "0xa1a082bc", "0x91a082bc", "0x02290000"};

// One integer spin box: its object name, the container it sits in, its upper limit (the lower one
// is 0) and its default value. The container must be one that Form has already created, because it
// is looked up by name.
struct Spin {
    const char *name;
    const char *container;
    int max;
    int value;
};

const Spin spins[] = {
    {"flg_freq", "tab_gen", 1024, 50},   {"flg_iows", "grp_io", 15, 7},
    {"flg_iowidth", "grp_io", 2, 2},     {"flg_romsize", "grp_rom", 15, 6},
    {"flg_romwidth", "grp_rom", 3, 0},   {"flg_romws", "grp_rom", 15, 2},
    {"ctrl_ramsz", "grp_ram", 15, 8},    {"flg_ramwidth", "grp_ram", 3, 2},
    {"flg_ramwws", "grp_ram", 3, 0},     {"flg_ramrws", "grp_ram", 3, 0},
    {"ctrl_sdramsz", "grp_sdram", 7, 7}, {"flg_col", "grp_sdram", 3, 1},
    {"flg_trfc", "grp_sdram", 100, 66},  {"flg_trp", "grp_sdram", 100, 20},
    {"flg_cas", "grp_sdram", 1, 0},      {"flg_ddrram", "grp_ddr", 7, 3},
    {"flg_ddrcol", "grp_ddr", 3, 1},     {"flg_ddrfreq", "grp_ddr", 1024, 90},
};

// Of these four boxes only ctrl_nosdram is ticked by default, which set_defaults() does by
// comparing names.
const char *const checks[] = {"flg_nosram", "flg_edac", "ctrl_nosdram", "flg_rmw"};

// A window holding the 32 watched widgets in containers like the form's.
class Form
{
public:
    // Passing false leaves out flg_freq alone, so that a test can see how the calculator behaves
    // when one watched widget is missing.
    explicit Form(bool with_freq = true)
    {
        // Containers go into the same hash as the inputs, so the loops below can find a parent by
        // name. The parent widget owns each one, and window, being a member, destroys the whole
        // tree with the form.
        auto container = [this](const char *name, QWidget *parent) {
            auto *w = new QWidget(parent);
            w->setObjectName(name);
            widgets.insert(name, w);
            return w;
        };
        container("tab_gen", &window);
        QWidget *tab_mem = container("tab_mem", &window);
        QWidget *grp_hex = container("grp_hex", tab_mem);
        QWidget *grp_hex_sta = container("grp_hex_sta", grp_hex);
        QWidget *grp_hex_ddr = container("grp_hex_ddr", grp_hex);
        for (const char *name : {"grp_io", "grp_rom", "grp_ram", "grp_sdram", "grp_ddr"})
            container(name, tab_mem);

        for (const char *name : checks)
            add<QCheckBox>(name, tab_mem);
        add<QCheckBox>("ctrl_hex_sta", grp_hex);
        add<QCheckBox>("ctrl_hex_ddr", grp_hex);
        // The first three words belong to the static hex group and the last three to the DDR
        // group, so the split at index 3 depends on the order of word_names.
        for (int i = 0; i < 3; ++i)
            add<QLineEdit>(word_names[i], grp_hex_sta);
        for (int i = 3; i < 6; ++i)
            add<QLineEdit>(word_names[i], grp_hex_ddr);
        for (const Spin &s : spins) {
            if (!with_freq && QLatin1String(s.name) == QLatin1String("flg_freq"))
                continue;
            auto *box = add<QSpinBox>(s.name, widgets.value(s.container));
            // The range has to be set before any value: a new QSpinBox stops at 99 and would cut
            // the 100 and 200 MHz clocks used below. The upper limit also matters to decoding,
            // where a computed tRFC of 121 ns ends as 100.
            box->setRange(0, s.max);
        }
        for (const char *name : {"flg_refresh", "flg_ddrrefresh"}) {
            // One decimal rounds the default maximum 99.99 to 100.0.
            bool ddr = QLatin1String(name) == QLatin1String("flg_ddrrefresh");
            auto *box = add<QDoubleSpinBox>(name, widgets.value(ddr ? "grp_ddr" : "grp_sdram"));
            box->setDecimals(1);
            box->setSingleStep(0.1);
        }
        set_defaults();
    }

    // The form's initial values and empty words, as a reset leaves them.
    void set_defaults()
    {
        // spin() gives null for flg_freq when the form was built without it, so the box is tested
        // before use. The other lookups in this method are not tested, since those widgets are
        // created unconditionally.
        for (const Spin &s : spins)
            if (QSpinBox *box = spin(s.name))
                box->setValue(s.value);
        for (const char *name : checks)
            check(name)->setChecked(QLatin1String(name) == QLatin1String("ctrl_nosdram"));
        check("ctrl_hex_sta")->setChecked(false);
        check("ctrl_hex_ddr")->setChecked(false);
        dspin("flg_refresh")->setValue(7.8);
        dspin("flg_ddrrefresh")->setValue(7.8);
        for (const QString &name : word_names)
            edit(name)->clear();
    }

    QSpinBox *spin(const QString &name) const
    {
        // An unknown name yields a null pointer from the hash, and qobject_cast turns both that
        // and a widget of another class into null. values() relies on this to find out which kind
        // of widget a name belongs to.
        return qobject_cast<QSpinBox *>(widgets.value(name));
    }
    QDoubleSpinBox *dspin(const QString &name) const
    {
        return qobject_cast<QDoubleSpinBox *>(widgets.value(name));
    }
    QCheckBox *check(const QString &name) const
    {
        return qobject_cast<QCheckBox *>(widgets.value(name));
    }
    QLineEdit *edit(const QString &name) const
    {
        return qobject_cast<QLineEdit *>(widgets.value(name));
    }

    QStringList words() const
    {
        QStringList out;
        for (const QString &name : word_names)
            out << edit(name)->text();
        return out;
    }

    // "name=value" for each of the given widgets, in the given order.
    QString values(const QStringList &names) const
    {
        // Each name is tried as one class after another, and a name that matches none gives
        // "name=" with nothing after it. Numbers use the default QString::number format, so a
        // refresh of 100.0 reads as "100" and 7.8 as "7.8"; expected strings must be written that
        // way.
        QStringList out;
        for (const QString &name : names) {
            QString v;
            if (QSpinBox *s = spin(name))
                v = QString::number(s->value());
            else if (QDoubleSpinBox *d = dspin(name))
                v = QString::number(d->value());
            else if (QCheckBox *c = check(name))
                v = c->isChecked() ? "1" : "0";
            else if (QLineEdit *e = edit(name))
                v = e->text();
            out << name + "=" + v;
        }
        return out.join(' ');
    }

    // Every watched value: words, parameters, hex boxes and the clock.
    QString state() const
    {
        // The hex boxes are included, so a test that ticks one must allow for that change when it
        // compares two snapshots.
        QStringList all = word_names;
        for (const Spin &s : spins)
            all << s.name;
        for (const char *name : checks)
            all << name;
        all << "flg_refresh"
            << "flg_ddrrefresh"
            << "ctrl_hex_sta"
            << "ctrl_hex_ddr";
        return values(all);
    }

    // Counts the change signals the calculator listens to: each one that
    // arrives while it is active is one recompute pass.
    int *count_passes()
    {
        // Call this after the setup edits, as counting starts with the connections made here. The
        // lambdas and the counters vector share ownership of the integer, which keeps the returned
        // pointer valid as long as the form lives. A second call adds a separate counter and
        // leaves the first one running.
        auto n = std::make_shared<int>(0);
        counters.push_back(n);
        for (QWidget *w : std::as_const(widgets)) {
            const QString name = w->objectName();
            // The hex boxes are skipped because toggling them starts no recompute pass, so
            // counting them would make the number too high.
            if (name.startsWith("ctrl_hex"))
                continue;
            if (auto *s = qobject_cast<QSpinBox *>(w))
                QObject::connect(s, &QSpinBox::valueChanged, [n] { ++*n; });
            else if (auto *d = qobject_cast<QDoubleSpinBox *>(w))
                QObject::connect(d, &QDoubleSpinBox::valueChanged, [n] { ++*n; });
            else if (auto *c = qobject_cast<QCheckBox *>(w))
                QObject::connect(c, &QCheckBox::stateChanged, [n] { ++*n; });
            else if (auto *e = qobject_cast<QLineEdit *>(w))
                QObject::connect(e, &QLineEdit::textChanged, [n] { ++*n; });
        }
        return n.get();
    }

    // The parameters as the pure arithmetic takes them.
    regwords::MemParams params() const
    {
        // Reads the widgets as they are now, so values already carry the widgets' limits and the
        // one-decimal rounding of the refresh boxes. It needs the full form: without flg_freq the
        // first read would go through a null pointer.
        regwords::MemParams m;
        m.freq = spin("flg_freq")->value();
        m.edac = check("flg_edac")->isChecked();
        m.rmw = check("flg_rmw")->isChecked();
        m.nosram = check("flg_nosram")->isChecked();
        m.nosdram = check("ctrl_nosdram")->isChecked();
        m.iows = spin("flg_iows")->value();
        m.iowidth = spin("flg_iowidth")->value();
        m.romsize = spin("flg_romsize")->value();
        m.romws = spin("flg_romws")->value();
        m.romwidth = spin("flg_romwidth")->value();
        m.ramsz = spin("ctrl_ramsz")->value();
        m.ramwidth = spin("flg_ramwidth")->value();
        m.ramrws = spin("flg_ramrws")->value();
        m.ramwws = spin("flg_ramwws")->value();
        m.sdramsz = spin("ctrl_sdramsz")->value();
        m.col = spin("flg_col")->value();
        m.trfc = spin("flg_trfc")->value();
        m.trp = spin("flg_trp")->value();
        m.cas = spin("flg_cas")->value();
        m.refresh = dspin("flg_refresh")->value();
        m.ddrram = spin("flg_ddrram")->value();
        m.ddrfreq = spin("flg_ddrfreq")->value();
        m.ddrcol = spin("flg_ddrcol")->value();
        m.ddrrefresh = dspin("flg_ddrrefresh")->value();
        return m;
    }

    QWidget window;

private:
    template <typename T> T *add(const QString &name, QWidget *parent)
    {
        auto *w = new T(parent);
        w->setObjectName(name);
        widgets.insert(name, w);
        return w;
    }

    // Finds containers and inputs by object name. The pointers are not owned here; the tree under
    // window owns the widgets.
    QHash<QString, QWidget *> widgets;
    std::vector<std::shared_ptr<int>> counters;
};

// The form after a reset: defaults, then the forced recomputation.
struct Calculator {
    // form must be declared before memcfg: members are built in this order and memcfg's
    // initializer takes the address of form.window. Destruction runs the other way, so the
    // calculator goes while the widgets still exist.
    Form form;
    CMemcfg memcfg{&form.window, true};
    Calculator() { memcfg.recompute(true); }
};

using Change = std::function<void(Form &)>;

// Gives the same space-separated text as Form::words().join(' '), so computed words and displayed
// ones can be compared as strings.
QString words_from(const regwords::Words &w)
{
    QStringList out;
    for (std::uint32_t v : w.value)
        out << QString::fromStdString(regwords::word_text(v));
    return out.join(' ');
}

} // namespace

// Lets QVariant hold a Change, which QTest's addColumn and QFETCH need to carry functions in data
// rows. The macro specializes a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)

class MemcfgTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs private slots as tests in the order declared here. A slot whose name ends in
    // _data is not a test itself: it fills the rows for the slot of the same name, which then runs
    // once per row.
    void starts_inactive_until_connected();
    void missing_widget_leaves_it_inactive();
    void reset_gives_default_words();
    void parameter_edits_data();
    void parameter_edits();
    void no_sdram_keeps_the_size_widget();
    void hex_box_alone_changes_nothing();
    void hex_decodes_data();
    void hex_decodes();
    void hex_clock_change_recomputes_durations();
    void emptied_word_keeps_parameters();
    void force_rebuilds_words_and_keeps_boxes();
    void ddr_hex_decodes_only_the_ddr_word();
    void inactive_ignores_changes_until_recomputed();
    void one_edit_ends_as_one_pass_data();
    void one_edit_ends_as_one_pass();
};

void MemcfgTest::starts_inactive_until_connected()
{
    Form form;
    CMemcfg memcfg(&form.window, false);
    QVERIFY(!memcfg.active);
    // Without connections this edit must leave the words empty. The later edit uses 4 instead of 3
    // because a spin box emits nothing when it is set to the value it already has.
    form.spin("flg_iows")->setValue(3);
    memcfg.recompute(false); // not connected yet: no widgets to work on
    QCOMPARE(form.words(), QStringList(6, QString()));
    memcfg.connect_widgets();
    QVERIFY(memcfg.active);
    form.spin("flg_iows")->setValue(4);
    // The word field was empty and counts as 0, yet the single edit yields the complete word: all
    // the memcfg1 parameters are encoded, not just the changed one. Only the wait-state digit
    // differs from the default, 4 in place of 7.
    QCOMPARE(form.edit("flg_memcfg1")->text(), "0x10418022");
}

void MemcfgTest::missing_widget_leaves_it_inactive()
{
    Form form(false);
    // The warning must come up while the calculator is constructed and must name the absent
    // widget. Qt Test fails the test if an announced message never arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("flg_freq"));
    CMemcfg memcfg(&form.window, true);
    QVERIFY(!memcfg.active);
    // Even a forced recompute must do nothing here, since the full set of widgets was not found.
    memcfg.recompute(true);
    QCOMPARE(form.words(), QStringList(6, QString()));
}

void MemcfgTest::reset_gives_default_words()
{
    Calculator c;
    QCOMPARE(c.form.words(), default_words);
}

void MemcfgTest::parameter_edits_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("words");

    // Clearing the box changes four fields of memcfg2: bit 14, bits 19-20, bit 31 and the size
    // code 7 in bits 23-25, which is encoded as 0 while there is no SDRAM. Together they turn
    // 0x08201020 into 0x8bb85020.
    QTest::newRow("sdram_on") << Change([](Form &f) {
        f.check("ctrl_nosdram")->setChecked(false);
    }) << "0x10718022 0x8bb85020 0x00185000 0xa1a082bc 0x91a082bc 0x02290000";
    // At 100 MHz the period is 10 ns. tRFC 66 gives ceil(3.6) = 4, tRP 25 exceeds 20 and gives 1,
    // and the reload is trunc(780 - 0.5) = 779 = 0x30b. The EDAC bit adds 0x200 to memcfg3.
    QTest::newRow("clock_100_sdram_and_sram") << Change([](Form &f) {
        f.spin("flg_freq")->setValue(100);
        f.check("ctrl_nosdram")->setChecked(false);
        f.spin("flg_trp")->setValue(25);
        f.spin("flg_cas")->setValue(1);
        f.spin("ctrl_sdramsz")->setValue(3);
        f.spin("flg_col")->setValue(2);
        f.check("flg_rmw")->setChecked(true);
        f.check("flg_nosram")->setChecked(true);
        f.spin("flg_ramrws")->setValue(1);
        f.spin("flg_ramwws")->setValue(2);
        f.check("flg_edac")->setChecked(true);
    }) << "0x10718022 0xe5d87069 0x0030b200 0xa1a082bc 0x91a082bc 0x02290000";
    // The value 15 of romws appears twice, as the final ff, because the encoder also writes it to
    // bits 4-7.
    QTest::newRow("prom_io_maxima") << Change([](Form &f) {
        f.spin("flg_romws")->setValue(15);
        f.spin("flg_romwidth")->setValue(3);
        f.spin("flg_romsize")->setValue(15);
        f.spin("flg_iows")->setValue(15);
        f.spin("flg_iowidth")->setValue(0);
    }) << "0x00f3c3ff 0x08201020 0x00185000 0xa1a082bc 0x91a082bc 0x02290000";
    // With a 20 ns period, ceil((40 - 60) / 20) is -1, and its low three bits are 7. That puts
    // 0x38000000 into the word instead of clamping to 0.
    QTest::newRow("trfc_below_three_periods_wraps")
        << Change([](Form &f) { f.spin("flg_trfc")->setValue(40); })
        << "0x10718022 0x38201020 0x00185000 0xa1a082bc 0x91a082bc 0x02290000";
    QTest::newRow("clock_0") << Change([](Form &f) { f.spin("flg_freq")->setValue(0); })
                             << "0x10718022 0x00201020 0x00000000 0xa1a082bc 0x91a082bc 0x02290000";
    QTest::newRow("ddr_bank_and_column") << Change([](Form &f) {
        f.spin("flg_ddrram")->setValue(7);
        f.spin("flg_ddrcol")->setValue(3);
    }) << "0x10718022 0x08201020 0x00185000 0xa3e082bc 0x93e082bc 0x02290000";
    // Above 100 MHz the high flag is set in all three words, twice in the DDR one (bits 26 and
    // 30). The 70 ns count 14 + 1 - 3 = 12 is clamped to 7, the 130 ns count is 25 and the 10 ns
    // count 6. The reload is trunc(1560 - 1.5) = 1558 = 0x616.
    QTest::newRow("ddr_200mhz") << Change([](Form &f) {
        f.spin("flg_ddrfreq")->setValue(200);
    }) << "0x10718022 0x08201020 0x00185000 0xfda08616 0x95a08616 0x13650000";
    // trunc(0 - 1.5) is -1, which wraps to 0x7fff in the 15-bit reload; the fixed bit 15 makes it
    // 0xffff. The 70 ns and 130 ns counts clamp to 0, while the 10 ns count stays at 4.
    QTest::newRow("ddr_0mhz") << Change([](Form &f) {
        f.spin("flg_ddrfreq")->setValue(0);
    }) << "0x10718022 0x08201020 0x00185000 0x81a0ffff 0x91a0ffff 0x02010000";
    // Bits typed in hex mode that no parameter owns survive the way back.
    QTest::newRow("typed_unowned_bits_kept") << Change([](Form &f) {
        f.check("ctrl_hex_sta")->setChecked(true);
        f.check("ctrl_hex_ddr")->setChecked(true);
        f.edit("flg_ddrspa_cfg1")->clear();           // nothing to decode
        f.edit("flg_memcfg1")->setText("0xf0718c22"); // decodes to the defaults
        f.edit("flg_ddr2spa_cfg1")->setText("0x08000000");
        f.edit("flg_ddr2spa_cfg3")->setText("0xe000ffff");
        f.check("ctrl_hex_sta")->setChecked(false);
        f.check("ctrl_hex_ddr")->setChecked(false);
        // Clearing the hex boxes rewrites nothing, so a watched change is needed to encode the
        // words. Ticking and unticking EDAC supplies it and leaves the parameters at their
        // defaults. What survives is bits 10-11 and 29-31 of memcfg1, bit 27 of the first DDR2
        // word, and bits 0-15 and 29-31 of the third.
        f.check("flg_edac")->setChecked(true);
        f.check("flg_edac")->setChecked(false);
    }) << "0xf0718c22 0x08201020 0x00185000 0xa1a082bc 0x99a082bc 0xe229ffff";
}

void MemcfgTest::parameter_edits()
{
    QFETCH(Change, change);
    QFETCH(QString, words);
    Calculator c;
    change(c.form);
    QCOMPARE(c.form.words().join(' '), words);
}

void MemcfgTest::no_sdram_keeps_the_size_widget()
{
    Calculator c;
    c.form.check("ctrl_nosdram")->setChecked(false);
    c.form.spin("ctrl_sdramsz")->setValue(5);
    QCOMPARE(c.form.edit("flg_memcfg2")->text(), "0x8ab85020");
    // While there is no SDRAM the word holds size 0, but in parameter mode nothing is decoded
    // back. The widget therefore keeps its 5, and the earlier word returns when SDRAM is switched
    // on again.
    c.form.check("ctrl_nosdram")->setChecked(true);
    QCOMPARE(c.form.edit("flg_memcfg2")->text(), "0x08201020");
    QCOMPARE(c.form.spin("ctrl_sdramsz")->value(), 5);
    c.form.check("ctrl_nosdram")->setChecked(false);
    QCOMPARE(c.form.edit("flg_memcfg2")->text(), "0x8ab85020");
}

void MemcfgTest::hex_box_alone_changes_nothing()
{
    Calculator c;
    // With the hex box clear, the typed text only serves as the base into which the parameters are
    // written. They own all the bits that differ here, so the default word comes back.
    c.form.edit("flg_memcfg1")->setText("0x18f00123"); // parameter mode: re-encoded at once
    QCOMPARE(c.form.edit("flg_memcfg1")->text(), "0x10718022");

    const QString before = c.form.state();
    c.form.check("ctrl_hex_sta")->setChecked(true);
    QCOMPARE(c.form.state(), QString(before).replace("ctrl_hex_sta=0", "ctrl_hex_sta=1"));
    c.form.edit("flg_memcfg1")->setText("0x18f00123");
    // Bits 27-28 hold 3, which decodes to code 2, the highest the I/O width box allows. The typed
    // word still keeps its 3, because hex mode reads words without writing them.
    QCOMPARE(c.form.values({"flg_iowidth", "flg_iows", "flg_romsize", "flg_romws", "flg_romwidth"}),
             "flg_iowidth=2 flg_iows=15 flg_romsize=0 flg_romws=3 flg_romwidth=1");
    QCOMPARE(c.form.edit("flg_memcfg1")->text(), "0x18f00123"); // kept as typed

    c.form.check("ctrl_hex_sta")->setChecked(false);
    QCOMPARE(c.form.edit("flg_memcfg1")->text(), "0x18f00123"); // box alone: nothing yet
    c.form.spin("flg_trp")->setValue(21);
    // The tRP edit changes no bit itself, as 21 ns is still within two periods, but it starts the
    // pass that encodes. The I/O width becomes 2, so 18 turns into 10, and the copy in bits 4-7
    // follows romws, so 23 turns into 33.
    QCOMPARE(c.form.edit("flg_memcfg1")->text(), "0x10f00133");
}

void MemcfgTest::hex_decodes_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("freq");
    QTest::addColumn<QString>("expected");

    // Durations come back as whole periods: count 1 gives (1 + 3) * 20 = 80 ns and code 0 gives 2
    // * 20 = 40 ns. The form's earlier 66 and 20 are not recovered.
    QTest::newRow("memcfg2_sdram_whole_periods")
        << "flg_memcfg2"
        << "0x8bb85020" << 50
        << "ctrl_nosdram=0 ctrl_sdramsz=7 flg_col=1 flg_cas=0 flg_trfc=80 flg_trp=40";
    // The period is about 30.3 ns, so tRFC decodes to 121 and the box stops it at 100. tRP is 60.6
    // cut to 60.
    QTest::newRow("memcfg2_trfc_clamped_by_widget")
        << "flg_memcfg2"
        << "0x08201020" << 33 << "ctrl_nosdram=1 flg_trfc=100 flg_trp=60";
    // The low byte 0x5b splits into read 3, write 2, width 1 and the rmw bit. Bits 9-12 hold 13
    // and bit 13 is the no-SRAM flag.
    QTest::newRow("memcfg2_sram")
        << "flg_memcfg2"
        << "0x00003a5b" << 50
        << "flg_ramrws=3 flg_ramwws=2 flg_ramwidth=1 flg_rmw=1 ctrl_ramsz=13 "
           "flg_nosram=1";
    // Decoding copies the zero size bits into the widget, whereas parameter mode leaves the widget
    // alone. The last digit differs from the default word because setting an unchanged text emits
    // no signal.
    QTest::newRow("memcfg2_sdram_off_resets_size")
        << "flg_memcfg2"
        << "0x08201021" << 50 << "ctrl_nosdram=1 ctrl_sdramsz=0 flg_ramrws=1";
    QTest::newRow("memcfg2_clock_0") << "flg_memcfg2"
                                     << "0x78201020" << 0 << "flg_trfc=0 flg_trp=0";
    QTest::newRow("memcfg3_refresh") << "flg_memcfg3"
                                     << "0x00185000" << 50 << "flg_edac=0 flg_refresh=7.8";
    // Refresh decodes to infinity at 0 MHz and ends at the box's maximum, which one-decimal
    // rounding has made 100.0.
    QTest::newRow("memcfg3_clock_0_shows_maximum")
        << "flg_memcfg3"
        << "0x00185200" << 0 << "flg_edac=1 flg_refresh=100";
    QTest::newRow("not_hex_reads_as_0") << "flg_memcfg1"
                                        << "x" << 50
                                        << "flg_iowidth=0 flg_iows=0 flg_romsize=0 flg_romws=0 "
                                           "flg_romwidth=0";
    QTest::newRow("iowidth_3_reads_as_32_bits") << "flg_memcfg1"
                                                << "0x18000000" << 50 << "flg_iowidth=2";
}

void MemcfgTest::hex_decodes()
{
    QFETCH(QString, word);
    QFETCH(QString, text);
    QFETCH(int, freq);
    QFETCH(QString, expected);

    Calculator c;
    // The clock is set before hex mode starts, so this change still encodes the words. The copy
    // taken in others therefore already reflects the new clock, and only the typed word may differ
    // from it later.
    c.form.spin("flg_freq")->setValue(freq);
    c.form.check("ctrl_hex_sta")->setChecked(true);
    const QStringList others = c.form.words();
    c.form.edit(word)->setText(text);

    QStringList names;
    // The names are taken from the expected text, so a row checks exactly the widgets it lists, in
    // its own order.
    for (const QString &pair : expected.split(' '))
        names << pair.section('=', 0, 0);
    QCOMPARE(c.form.values(names), expected);
    QStringList words = others;
    words[word_names.indexOf(word)] = text;
    QCOMPARE(c.form.words(), words); // hex mode never rewrites a word
}

void MemcfgTest::hex_clock_change_recomputes_durations()
{
    Calculator c;
    c.form.check("ctrl_hex_sta")->setChecked(true);
    c.form.spin("flg_freq")->setValue(100);
    QCOMPARE(c.form.words(), default_words);
    // The counts stay and the period halves to 10 ns: tRFC is 4 * 10, tRP 2 * 10, and refresh 390
    // / 100 = 3.9.
    QCOMPARE(c.form.values({"flg_trfc", "flg_trp", "flg_refresh"}),
             "flg_trfc=40 flg_trp=20 flg_refresh=3.9");
}

void MemcfgTest::emptied_word_keeps_parameters()
{
    Calculator c;
    c.form.check("ctrl_hex_sta")->setChecked(true);
    c.form.check("ctrl_hex_ddr")->setChecked(true);
    c.form.edit("flg_memcfg2")->setText("0x00003a5b");
    c.form.edit("flg_ddrspa_cfg1")->setText("0xa1a082bc");
    const QString before = c.form.state();
    // An empty field is skipped by decoding, unlike the text "x", which counts as 0 and resets the
    // parameters of its word.
    c.form.edit("flg_memcfg2")->clear();
    c.form.edit("flg_ddrspa_cfg1")->clear();
    QCOMPARE(c.form.state(), QString(before)
                                 .replace("flg_memcfg2=0x00003a5b", "flg_memcfg2=")
                                 .replace("flg_ddrspa_cfg1=0xa1a082bc", "flg_ddrspa_cfg1="));
}

void MemcfgTest::force_rebuilds_words_and_keeps_boxes()
{
    Calculator c;
    c.form.check("ctrl_hex_sta")->setChecked(true);
    c.form.check("ctrl_hex_ddr")->setChecked(true);
    c.form.edit("flg_memcfg1")->setText("0x18f00123");
    c.form.edit("flg_ddrspa_cfg1")->setText("0xa1a082bc");
    c.form.edit("flg_ddr2spa_cfg1")->setText("0x00000000");
    // The spies are created after the boxes were ticked, so they count only what the forced
    // recompute does.
    QSignalSpy sta(c.form.check("ctrl_hex_sta"), &QCheckBox::toggled);
    QSignalSpy ddr(c.form.check("ctrl_hex_ddr"), &QCheckBox::toggled);

    c.memcfg.recompute(true);

    // Force encodes from the parameters although both boxes are ticked. Earlier hex passes had
    // decoded the DDR word to 86 MHz and 8.2 us, so the reload is trunc(86 * 8.2 - 1.5) = 703 =
    // 0x2bf instead of the default 0x2bc.
    QCOMPARE(c.form.words(), QStringList({"0x10f00133", "0x08201020", "0x00185000", "0xa1a082bf",
                                          "0x91a082bf", "0x02290000"}));
    QVERIFY(c.form.check("ctrl_hex_sta")->isChecked());
    QVERIFY(c.form.check("ctrl_hex_ddr")->isChecked());
    QCOMPARE(sta.count(), 2); // the enabling rules see both changes
    QCOMPARE(ddr.count(), 2);
}

void MemcfgTest::ddr_hex_decodes_only_the_ddr_word()
{
    Calculator c;
    const QStringList ddr_params = {"flg_ddrram", "flg_ddrcol", "flg_ddrfreq", "flg_ddrrefresh"};
    c.form.check("ctrl_hex_ddr")->setChecked(true);

    // Typing a DDR2 word recomputes, and what is decoded is the DDR word.
    c.form.edit("flg_ddr2spa_cfg1")->setText("0x12345678");
    // Only a rough clock can be recovered from the 70 ns count: 4 gives trunc(100 / 7 * 6 + 0.5) =
    // 86 MHz, not the 90 it was encoded from. Refresh is then 701 / 86 = 8.15, shown as 8.2.
    QCOMPARE(c.form.values(ddr_params),
             "flg_ddrram=3 flg_ddrcol=1 flg_ddrfreq=86 flg_ddrrefresh=8.2");
    QCOMPARE(c.form.words().mid(3), QStringList({"0xa1a082bc", "0x12345678", "0x02290000"}));

    const QString before = c.form.state();
    int *passes = c.form.count_passes();
    c.form.edit("flg_ddr2spa_cfg3")->setText("0x9abcdef0");
    // The single pass is the edit's own. The DDR word was already decoded, so decoding it again
    // changes no widget and starts no nested pass.
    QCOMPARE(*passes, 1);
    QCOMPARE(c.form.state(), QString(before).replace("=0x02290000", "=0x9abcdef0"));

    c.form.check("ctrl_hex_ddr")->setChecked(false);
    c.form.spin("flg_trp")->setValue(21); // any watched change
    // The typed DDR2 words are overwritten except for bits that no parameter owns. Of 0x9abcdef0,
    // bits 0-15 (def0) and bit 31 remain; bit 28 is the high flag and is cleared at 86 MHz.
    QCOMPARE(c.form.words().mid(3), QStringList({"0xa1a082bf", "0x91a082bf", "0x8229def0"}));
}

void MemcfgTest::inactive_ignores_changes_until_recomputed()
{
    // What applying a settings file does: inactive while values arrive,
    // then one recomputation in the directions the loaded boxes select.
    Calculator c;
    // With the flag down, the edits below arrive but start no pass, so the words stay as they are
    // apart from the typed one.
    c.memcfg.active = false;
    c.form.check("ctrl_hex_sta")->setChecked(true);
    c.form.edit("flg_memcfg2")->setText("0x8bb85020");
    c.form.spin("flg_trfc")->setValue(30);
    c.form.spin("flg_ddrfreq")->setValue(200);
    QCOMPARE(c.form.words(),
             QStringList(default_words).replaceInStrings("0x08201020", "0x8bb85020"));

    c.memcfg.active = true;
    c.memcfg.recompute(false);
    // The static group is in hex mode, so the loaded word wins over the loaded tRFC of 30, which
    // becomes 80. The DDR group is in parameter mode, and its 200 MHz is encoded into the words.
    QCOMPARE(c.form.values({"ctrl_nosdram", "ctrl_sdramsz", "flg_trfc", "flg_trp"}),
             "ctrl_nosdram=0 ctrl_sdramsz=7 flg_trfc=80 flg_trp=40");
    QCOMPARE(c.form.words().mid(3), QStringList({"0xfda08616", "0x95a08616", "0x13650000"}));
}

void MemcfgTest::one_edit_ends_as_one_pass_data()
{
    QTest::addColumn<Change>("setup");
    QTest::addColumn<Change>("edit");
    QTest::addColumn<int>("max_passes");

    const Change none = [](Form &) {};
    const Change hex = [](Form &f) {
        f.check("ctrl_hex_sta")->setChecked(true);
        f.check("ctrl_hex_ddr")->setChecked(true);
    };
    // The bound: the edit's own pass plus one nested pass per word field
    // (parameter mode) or parameter widget (hex mode) that it can change.
    QTest::newRow("parameter") << none << Change([](Form &f) { f.spin("ctrl_ramsz")->setValue(9); })
                               << 2;
    // The four fields are the SDRAM present bit, the pair in bits 19-20, the top bit and the bank
    // size, hence 1 + 4.
    QTest::newRow("parameter_four_fields")
        << none << Change([](Form &f) { f.check("ctrl_nosdram")->setChecked(false); }) << 5;
    QTest::newRow("clock") << none << Change([](Form &f) { f.spin("flg_freq")->setValue(100); })
                           << 4;
    // The clock feeds nine fields: reload, 70 ns count and two high flags in the DDR word, reload
    // and high flag in the first DDR2 word, and two counts and a high flag in the third.
    QTest::newRow("ddr_clock") << none
                               << Change([](Form &f) { f.spin("flg_ddrfreq")->setValue(200); })
                               << 10;
    // memcfg2 decodes into twelve parameter widgets, hence 1 + 12. The DDR word has four, and a
    // clock change in hex mode can move three: tRFC, tRP and the refresh period.
    QTest::newRow("word_in_hex_mode")
        << hex << Change([](Form &f) { f.edit("flg_memcfg2")->setText("0xe5d87069"); }) << 13;
    QTest::newRow("ddr_word_in_hex_mode")
        << hex << Change([](Form &f) { f.edit("flg_ddrspa_cfg1")->setText("0xfda08616"); }) << 5;
    QTest::newRow("clock_in_hex_mode")
        << hex << Change([](Form &f) { f.spin("flg_freq")->setValue(100); }) << 4;
}

void MemcfgTest::one_edit_ends_as_one_pass()
{
    QFETCH(Change, setup);
    QFETCH(Change, edit);
    QFETCH(int, max_passes);

    Calculator c;
    setup(c.form);
    // The setup may only have ticked the hex boxes, which starts no pass. Without this call the
    // first decoding would happen inside the edit and be counted against its bound.
    c.memcfg.recompute(false); // settle the new directions before the edit
    const bool hex = c.form.check("ctrl_hex_sta")->isChecked();
    const regwords::MemParams before = c.form.params();
    // The words from before the edit are the base for the encoders, because bits that no parameter
    // owns must come through unchanged.
    regwords::Words words;
    for (int i = 0; i < 6; ++i)
        words.value[i] = regwords::word_value(c.form.words()[i].toStdString());

    int *passes = c.form.count_passes();
    edit(c.form);
    const int count = *passes;
    qInfo("%s: %d recompute passes", QTest::currentDataTag(), count);
    QVERIFY2(count <= max_passes, qPrintable(QString::number(count)));

    // The state one pass computes from the edited inputs.
    if (hex) {
        regwords::MemParams m = before;
        // No word holds the system clock, so it is taken from its widget; decoding the durations
        // and the refresh period depends on it.
        m.freq = c.form.spin("flg_freq")->value();
        const QStringList w = c.form.words();
        regwords::decode_memcfg1(regwords::word_value(w[0].toStdString()), m);
        regwords::decode_memcfg2(regwords::word_value(w[1].toStdString()), m.freq, m);
        regwords::decode_memcfg3(regwords::word_value(w[2].toStdString()), m.freq, m);
        regwords::decode_ddrspa_cfg1(regwords::word_value(w[3].toStdString()), m);
        // The widgets limit what they are given to 0..100.
        m.trfc = qBound(0, m.trfc, 100);
        m.trp = qBound(0, m.trp, 100);
        const regwords::MemParams got = c.form.params();
        QCOMPARE(got.trfc, m.trfc);
        QCOMPARE(got.trp, m.trp);
        // The box stores one decimal while the decoder returns the full quotient, so both are
        // compared as text with one decimal.
        QCOMPARE(QString::number(got.refresh, 'f', 1), QString::number(m.refresh, 'f', 1));
        QCOMPARE(got.nosdram, m.nosdram);
        QCOMPARE(got.sdramsz, m.sdramsz);
        QCOMPARE(got.cas, m.cas);
        QCOMPARE(got.col, m.col);
        QCOMPARE(got.ramsz, m.ramsz);
        QCOMPARE(got.ddrfreq, m.ddrfreq);
        QCOMPARE(got.ddrram, m.ddrram);
        QCOMPARE(QString::number(got.ddrrefresh, 'f', 1), QString::number(m.ddrrefresh, 'f', 1));
    } else {
        // Runs the pure encoders on the edited parameters in one go. Equal text shows that the
        // nested passes ended where a single pass would.
        regwords::encode_static(c.form.params(), words);
        regwords::encode_ddr(c.form.params(), words);
        QCOMPARE(c.form.words().join(' '), words_from(words));
    }

    // Settled: another pass finds nothing to change and emits nothing.
    const QString settled = c.form.state();
    *passes = 0;
    c.memcfg.recompute(false);
    // Decoding and encoding must settle: if a second pass still changed a widget, its signal would
    // start further passes.
    QCOMPARE(*passes, 0);
    QCOMPARE(c.form.state(), settled);
}

// Supplies main() with a QApplication, which has to exist before any widget is created.
QTEST_MAIN(MemcfgTest)
#include "memcfg_test.moc"
