// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include <QFontDatabase>
#include <QFontInfo>
#include <QtTest>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaMethod>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include "cslvalidator.h"
#include "defcheckbox.h"
#include "defcombobox.h"
#include "defdoublespinbox.h"
#include "defradiobutton.h"
#include "defspinbox.h"
#include "dialogs.h"
#include "kilnversion.h"
#include "mainwindowprobe.h"
#include "tablespinbox.h"

namespace
{

using ClassCounts = QMap<QString, int>;

// A widget of the form, as opposed to the parts Qt's compound widgets are
// made of (a spin box's line edit, the tab bar's scroll buttons).
bool is_form_object(const QWidget *widget)
{
    // Qt names the inner parts of its compound widgets with a "qt_" prefix, such as the line edit
    // inside a spin box, so an empty or "qt_" name marks a widget that was not given a name on the
    // form.
    const QString name = widget->objectName();
    if (name.isEmpty() || name.startsWith("qt_"))
        return false;
    // The walk starts at the parent, so it rejects what sits inside a tab bar at whatever depth; a
    // tab bar itself is judged by the name test above.
    for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<const QTabBar *>(w))
            return false;
    }
    return true;
}

// Classes of the named widgets below root (not root itself), by class name.
ClassCounts classes_below(QWidget *root, const QSet<QWidget *> &skip = {})
{
    // The search is recursive, and className() gives the most derived class that has its own
    // meta-object. A DefSpinBox is therefore counted under its own name and not as a QSpinBox.
    ClassCounts counts;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!is_form_object(w))
            continue;
        bool skipped = false;
        // A widget in skip is still counted itself, because of the s != w test; what lies below it
        // is left out. This lets the "frame" row count the tab pages without their contents.
        for (QWidget *s : skip)
            skipped = skipped || (s != w && s->isAncestorOf(w));
        if (!skipped)
            ++counts[w->metaObject()->className()];
    }
    return counts;
}

// Two alternatives: up to eight hex digits with an optional 0x, or up to ten decimal digits.
// 1073741824 has ten digits, too many for the first, and passes by the second. Every part is
// optional, so an empty field matches too. validators_per_field() compares this text with the
// window's pattern character by character, so the two must change together.
const char address_pattern[] = "(0?x?[0-9A-Fa-f]{0,8}|\\d{0,10})";
// The hex alternative alone. A ten-digit decimal such as 1234567890 is accepted by the address
// pattern but refused here.
const char register_pattern[] = "0?x?[0-9A-Fa-f]{0,8}";

} // namespace

// Qt Test runs the private slots as tests in the order of their declaration, and a slot ending in
// _data fills the table for the test of the same name. init() and cleanup() surround each row, so
// a row gets a new window and may change it freely. The _data slots run before init(), so they
// must not use window or home.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void window_frame();
    void slots_in_order();
    void classes_per_page_data();
    void classes_per_page();
    void tab_chain();
    void hidden_widgets();
    void spin_boxes_show_defaults_data();
    void spin_boxes_show_defaults();
    void button_and_combo_defaults();
    void table_steps_data();
    void table_steps();
    void ranges_data();
    void ranges();
    void validators_per_field();
    void validation_data();
    void validation();
    void label_tooltips();
    void texts_as_stored_data();
    void texts_as_stored();
    void input_files_sorted();
    void mnemonics_data();
    void mnemonics();
    void about_box();
    void window_grows_data();
    void window_grows();
    void exit_quits();

private:
    // Both objects belong to the test class and are valid from the end of init() to the start of
    // cleanup().
    ScratchHome *home = nullptr;
    MainWindow *window = nullptr;
};

void MainWindowTest::init()
{
    // The order matters: home exists before the window is built, and cleanup() deletes it after
    // the window, so the window's whole life falls within that of home.
    home = new ScratchHome;
    window = new MainWindow;
}

void MainWindowTest::cleanup()
{
    // Qt Test calls this after a failed check as well. A QCOMPARE or QVERIFY that returns early
    // from a test therefore still leads to both deletes.
    delete window;
    delete home;
}

void MainWindowTest::window_frame()
{
    QCOMPARE(window->objectName(), QString("MainWindow"));
    QCOMPARE(window->windowTitle(), QString("Boot Kiln 2"));
    // The window has not been shown yet, so this is the size its constructor gave it.
    // window_grows() uses the same 663 by 525 as the base for its geometry.
    QCOMPARE(window->size(), QSize(663, 525));
    QVERIFY(window->windowIcon().availableSizes().contains(QSize(32, 32)));
    // The ":/" prefix reads the icon from the resources built into the program, so this check also
    // fails if the resource was not linked in.
    QCOMPARE(QFileInfo(":/icons/favicon.ico").size(), 4286);
    // menuWidget() returns null when there is no menu bar. menuBar() would not do here, since it
    // creates one on demand.
    QVERIFY(!window->menuWidget());

    auto *tabs = form<QTabWidget>(window, "tabs");
    QCOMPARE(tabs->currentWidget(), form(window, "tab_gen"));
    QStringList titles;
    // Object name and caption are joined to check page order, names and mnemonic letters in one
    // comparison. The letters after the ampersands are the ones that mnemonics() presses with Alt.
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->widget(i)->objectName() + " " + tabs->tabText(i);
    QCOMPARE(titles, QStringList({"tab_gen &General", "tab_mem &Memory", "tab_adv Ad&vanced",
                                  "tab_out O&utput", "tab_img &Image"}));
}

// Tests and the behaviour code invoke the slots by name; their order and
// access are part of the window's interface.
void MainWindowTest::slots_in_order()
{
    const QMetaObject &meta = MainWindow::staticMetaObject;
    QStringList found;
    // methodOffset() skips the methods inherited from the base classes, so the loop covers what
    // MainWindow itself declares to the meta-object system. A signal or an invokable method added
    // there fails the type check below, and a slot that is not private fails the access check.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Private);
        found << method.methodSignature();
    }
    // The meta-object lists slots in declaration order. A new slot has to be entered here at the
    // position it has in the class, with its parameter types in normalized form.
    QCOMPARE(found,
             QStringList({"update_ui()", "run()", "save()", "open()", "clear_ui()", "add()",
                          "remove()", "save_log()", "out()", "proc_status(QProcess::ProcessState)",
                          "proc_error(QProcess::ProcessError)",
                          "proc_finished(int,QProcess::ExitStatus)"}));
}

void MainWindowTest::classes_per_page_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<ClassCounts>("counts");

    // The empty page name selects the branch of classes_per_page() that looks at the window
    // outside its pages. The five pages and the central widget make six: five plain QWidgets and
    // one ImagePage.
    QTest::newRow("frame") << ""
                           << ClassCounts{{"QWidget", 5},
                                          {"ImagePage", 1},
                                          {"QTabWidget", 1},
                                          {"QPushButton", 6},
                                          {"QStatusBar", 1}};
    // The catalogued widgets, and those added later: flg_agga4, the group of
    // the other outputs with two check boxes and two file names, flg_nocache;
    // then flg_maxcomp and the start-up group with three check boxes.
    QTest::newRow("general") << "tab_gen"
                             << ClassCounts{{"QLabel", 4},        {"QCheckBox", 4 + 2},
                                            {"QLineEdit", 2 + 2}, {"QGroupBox", 2 + 1},
                                            {"DefSpinBox", 1},    {"QPushButton", 2},
                                            {"QWidget", 1},       {"DefRadioButton", 6 + 1},
                                            {"QListWidget", 1}};
    // The 11 + 9 + 2 number boxes here and the single DefSpinBox of the general page make 23,
    // which is the number of rows in spin_boxes_show_defaults_data().
    QTest::newRow("memory") << "tab_mem" << ClassCounts{{"QLabel", 28},          {"QCheckBox", 6},
                                                        {"DefCheckBox", 1},      {"QLineEdit", 6},
                                                        {"TableSpinBox", 11},    {"DefSpinBox", 9},
                                                        {"DefDoubleSpinBox", 2}, {"QGroupBox", 6},
                                                        {"QWidget", 2},          {"QFrame", 1}};
    // With four line edits on the general page and six on the memory page, these ten bring the
    // form to 20, the total that validators_per_field() expects.
    QTest::newRow("advanced") << "tab_adv"
                              << ClassCounts{{"QCheckBox", 10 + 1 + 4},
                                             {"QLineEdit", 10},
                                             {"DefComboBox", 2},
                                             {"QGroupBox", 4 + 1},
                                             {"QLabel", 13}};
    QTest::newRow("output") << "tab_out" << ClassCounts{{"QTextEdit", 1}, {"QPushButton", 1}};
    QTest::newRow("image") << "tab_img"
                           << ClassCounts{{"QLabel", 1}, {"QScrollArea", 1}, {"ImageMap", 1}};
}

void MainWindowTest::classes_per_page()
{
    QFETCH(QString, page);
    QFETCH(ClassCounts, counts);

    if (page.isEmpty()) {
        auto *tabs = form<QTabWidget>(window, "tabs");
        // The pages go into the skip set: they are counted as children of the frame, while their
        // contents are left to the rows for the single pages.
        QSet<QWidget *> pages;
        for (int i = 0; i < tabs->count(); ++i)
            pages << tabs->widget(i);
        QCOMPARE(classes_below(window, pages), counts);
        // Looking the widgets up by name and comparing them with the window's accessors proves
        // that the named objects are the ones in use as status bar and central widget.
        QCOMPARE(form<QStatusBar>(window, "statusBar"), window->statusBar());
        QCOMPARE(form(window, "centralWidget"), window->centralWidget());
    } else {
        QWidget *root = form(window, page);
        QVERIFY(root);
        QCOMPARE(classes_below(root), counts);
    }
}

void MainWindowTest::tab_chain()
{
    // The literals are joined before the split, so each piece but the last must end in a blank;
    // without it two names would run together into one. The order is that of the focus chain, not
    // of the pages: some memory page fields, such as flg_ramwidth, come after ui_save_log.
    const QStringList expected =
        QString(
            "ui_run ui_open ui_save ui_clear ui_exit ui_about tabs flg_orva3 flg_orva2 flg_erc32 "
            "flg_agga4 ctrl_write_binary flg_binary ctrl_write_srec flg_srec flg_freq "
            "flg_o flg_input_files ui_add ui_remove flg_msoft_float flg_mqsvt flg_mflat flg_mv8 "
            "flg_ccprefix ctrl_q flg_v flg_V flg_nosram flg_rmw flg_edac flg_spimeas ctrl_hex_sta "
            "flg_memcfg1 flg_memcfg2 flg_memcfg3 ctrl_hex_ddr flg_ddrspa_cfg1 flg_ddr2spa_cfg1 "
            "flg_ddr2spa_cfg3 ctrl_sdramsz flg_col flg_sdrambanks flg_refresh flg_trfc flg_trp "
            "flg_cas ctrl_ramsz flg_ramcs flg_ramrws flg_ramwws flg_romsize flg_romws flg_iows "
            "flg_ddrram flg_ddrbanks flg_ddrrefresh flg_ddrfreq flg_nomsg flg_noinit flg_bdinit "
            "flg_nocomp flg_ecos flg_dump flg_nocache flg_maxcomp flg_dsutrace flg_dsubreak "
            "flg_dsustart flg_selfcheck ctrl_selfcheck_continue flg_watchdog "
            "flg_mp flg_entry "
            "flg_rstaddr flg_stack flg_nopnp flg_pnp flg_gpt flg_irqmp flg_memc flg_uart flg_baud "
            "flg_duart flg_dsubaud ui_text ui_save_log flg_ramwidth flg_ddrcol ctrl_nosdram "
            "flg_iowidth flg_romwidth ui_image_scroll")
            .split(' ');

    QWidget *start = form(window, "ui_run");
    QStringList chain{start->objectName()};
    // The focus chain is a ring, so the walk ends when it is back at ui_run. The limit on the
    // number of names ends it with a failed comparison if the collected names keep growing
    // instead.
    for (QWidget *w = start->nextInFocusChain(); w != start && chain.size() <= 200;
         w = w->nextInFocusChain()) {
        // Labels, group boxes and unnamed inner widgets are also links of the ring and are passed
        // over here. Visibility is not tested: flg_duart and flg_dsubaud belong to the expected
        // order although hidden_widgets() finds them hidden.
        if (is_form_object(w) && (w->focusPolicy() & Qt::TabFocus))
            chain << w->objectName();
    }
    QCOMPARE(chain, expected);
}

void MainWindowTest::hidden_widgets()
{
    window->show();
    auto *tabs = form<QTabWidget>(window, "tabs");
    QStringList hidden;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // isHidden() tells whether a widget is hidden in its own right, so fields on a page that
        // is not in front do not count. The tab widget does hide those pages themselves, and
        // indexOf() removes them from the result.
        if (is_form_object(w) && w->isHidden() && tabs->indexOf(w) < 0)
            hidden << w->objectName();
    }
    // findChildren() follows the object tree, so sorting keeps the comparison independent of the
    // order in which the widgets were created.
    hidden.sort();
    QCOMPARE(hidden, QStringList({"flg_dsubaud", "flg_duart", "lbl_dsubaud", "lbl_duart"}));
}

void MainWindowTest::spin_boxes_show_defaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    // Rows are parted by '|' because the texts contain blanks. A literal may end in the middle of
    // a row: "32 " followed by "b" still gives "32 b" for flg_ramwidth.
    const QStringList rows =
        QString(
            "flg_freq=50 MHz|flg_iows=7|flg_iowidth=32 b|flg_romsize=512 kB|flg_romwidth=8 b|"
            "flg_romws=4|ctrl_ramsz=2048 kB|flg_ramcs=1|flg_ramwidth=32 "
            "b|flg_ramwws=0|flg_ramrws=0|"
            "ctrl_sdramsz=512 MB|flg_sdrambanks=1|flg_col=512 B|flg_refresh=7.8 us|flg_trfc=66 ns|"
            "flg_trp=20 ns|flg_cas=2 cycles|flg_ddrram=64 MB|flg_ddrbanks=1|flg_ddrcol=1024 B|"
            "flg_ddrrefresh=7.8 us|flg_ddrfreq=90 MHz")
            .split('|');
    for (const QString &row : rows) {
        // The marker is added here, so "flg_freq=50 MHz" becomes the expected text "50 MHz (def)".
        const QStringList cells = row.split('=');
        QTest::newRow(qPrintable(cells[0])) << cells[0] << cells[1] + " (def)";
    }
}

// Every number box of the form shows its value with the default marker once
// the window is up; table boxes show their table's number, not the index.
void MainWindowTest::spin_boxes_show_defaults()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    auto *box = form<QAbstractSpinBox>(window, name);
    QVERIFY(box);
    QCOMPARE(box->text(), text);
    // Table boxes take this branch too, which makes TableSpinBox a kind of DefSpinBox. Their value
    // and default are table indexes: flg_cas shows "2 cycles" at index 0, so text and value() have
    // to be checked separately.
    if (auto *integer = qobject_cast<DefSpinBox *>(box)) {
        QCOMPARE(integer->default_value, integer->value());
        QVERIFY(integer->marked);
    } else {
        auto *real = qobject_cast<DefDoubleSpinBox *>(box);
        QVERIFY(real);
        QCOMPARE(real->default_value, real->value());
        QVERIFY(real->marked);
    }
}

void MainWindowTest::button_and_combo_defaults()
{
    QStringList checked;
    // This search covers push buttons, check boxes and radio buttons together, so a box that
    // starts checked without being listed below makes the comparison fail.
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (b->isChecked())
            checked << b->objectName();
    }
    checked.sort();
    QCOMPARE(checked, QStringList({"ctrl_nosdram", "ctrl_q", "flg_orva3"}));

    // The stored default must agree with the state at start in both directions, for radio buttons
    // that are off as well as for those that are on.
    for (DefRadioButton *b : window->findChildren<DefRadioButton *>())
        QCOMPARE(b->default_checked, b->isChecked());
    QVERIFY(form<DefCheckBox>(window, "ctrl_nosdram")->default_checked);

    auto *baud = form<DefComboBox>(window, "flg_baud");
    auto *dsubaud = form<DefComboBox>(window, "flg_dsubaud");
    // Index 8 is the ninth entry of the list below: 300 is index 0, 9600 is index 6 and 19200 is
    // index 8. Inserting a rate before it means changing the index as well.
    QCOMPARE(baud->default_index, 8);
    QCOMPARE(baud->currentText(), QString("19200"));
    QCOMPARE(dsubaud->default_index, 0);
    QCOMPARE(dsubaud->currentText(), QString("300"));
    const QStringList rates = QString("300 600 1200 2400 4800 7200 9600 14400 19200 38400 57600 "
                                      "115200")
                                  .split(' ');
    for (QComboBox *box : {static_cast<QComboBox *>(baud), static_cast<QComboBox *>(dsubaud)}) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        QCOMPARE(items, rates);
        QVERIFY(!box->isEditable());
    }

    // The register words are the calculator's output; every other field starts empty.
    static const QRegularExpression word("^flg_(memcfg[123]|ddr2?spa_cfg[13])$");
    int empty = 0;
    for (QLineEdit *edit : window->findChildren<QLineEdit *>()) {
        // Spin boxes own line edits that are never empty at start, as they show a number.
        // is_form_object() drops them by their "qt_" name.
        if (!is_form_object(edit) || word.match(edit->objectName()).hasMatch())
            continue;
        QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
        ++empty;
    }
    // The form's 20 line edits less the six register words leave 14. Counting them guards against
    // a loop that passes because it found nothing to check.
    QCOMPARE(empty, 12 + 2);
    QCOMPARE(form<QListWidget>(window, "flg_input_files")->count(), 0);
}

void MainWindowTest::table_steps_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("text");

    // Index 2 is 1024 B, as the next row shows, and one step leads straight to 4096 B. None of the
    // texts in this table is its box's default, so none carries the "(def)" marker.
    QTest::newRow("column size skips 2048") << "flg_col" << 2 << 1 << "4096 B";
    QTest::newRow("column size below") << "flg_col" << 2 << 0 << "1024 B";
    QTest::newRow("SRAM width 39") << "flg_ramwidth" << 2 << 1 << "39 b";
    QTest::newRow("PROM width 39") << "flg_romwidth" << 2 << 1 << "39 b";
    // One step down from index 1 reaches index 0, so zero is an entry of the table and can be
    // chosen.
    QTest::newRow("PROM size zero") << "flg_romsize" << 1 << -1 << "0 kB";
    QTest::newRow("PROM size largest") << "flg_romsize" << 14 << 1 << "262144 kB";
    QTest::newRow("SRAM bank largest") << "ctrl_ramsz" << 15 << 0 << "262144 kB";
    // Index 15 shows 30, a case where the number on display is not the index.
    QTest::newRow("PROM wait states") << "flg_romws" << 14 << 1 << "30";
    QTest::newRow("CAS 3") << "flg_cas" << 0 << 1 << "3 cycles";
    QTest::newRow("SDRAM bank smallest") << "ctrl_sdramsz" << 0 << 0 << "4 MB";
    QTest::newRow("DDR column largest") << "flg_ddrcol" << 3 << 0 << "4096 B";
    QTest::newRow("DDR bank largest") << "flg_ddrram" << 7 << 0 << "1024 MB";
    QTest::newRow("I/O width smallest") << "flg_iowidth" << 0 << 0 << "8 b";
    // Index 1 is already the last entry of flg_cas, so the step neither wraps round to "2 cycles"
    // nor leaves the table.
    QTest::newRow("stepping past the top stays") << "flg_cas" << 1 << 1 << "3 cycles";
}

void MainWindowTest::table_steps()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(int, steps);
    QFETCH(QString, text);

    auto *box = form<TableSpinBox>(window, name);
    QVERIFY(box);
    // setValue() takes the table index, not the number on display. Rows with zero steps read the
    // text at that index directly.
    box->setValue(index);
    box->stepBy(steps);
    QCOMPARE(box->text(), text);
}

void MainWindowTest::ranges_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("maximum");

    // These are the ten plain number boxes and the two with decimals. Table boxes are left out,
    // since their range is a range of indexes and is tested through table_steps().
    const QStringList rows = QString("flg_freq=1024 flg_ddrbanks=99 flg_sdrambanks=4 flg_ramcs=8 "
                                     "flg_ramrws=3 flg_ramwws=3 flg_iows=15 flg_trfc=100 "
                                     "flg_trp=100 flg_ddrfreq=1024 flg_refresh=100 "
                                     "flg_ddrrefresh=100")
                                 .split(' ');
    for (const QString &row : rows) {
        const QStringList cells = row.split('=');
        QTest::newRow(qPrintable(cells[0])) << cells[0] << cells[1].toDouble();
    }
}

void MainWindowTest::ranges()
{
    QFETCH(QString, name);
    QFETCH(double, maximum);

    // The lookup by type yields null for flg_refresh and flg_ddrrefresh, which hold decimals, and
    // sends them to the other branch.
    if (auto *box = form<QSpinBox>(window, name)) {
        QCOMPARE(box->minimum(), 0);
        // One above the limit must be cut back to it: flg_freq is given 1025 and has to hold 1024.
        box->setValue(int(maximum) + 1);
        QCOMPARE(box->value(), int(maximum));
    } else {
        auto *real = form<QDoubleSpinBox>(window, name);
        QVERIFY(real);
        QCOMPARE(real->minimum(), 0.0);
        QCOMPARE(real->maximum(), maximum);
        QCOMPARE(real->decimals(), 1);
        QCOMPARE(real->singleStep(), 0.1);
    }
    // This looks at all spin boxes of the window, not just the one named by the row, so it is
    // repeated for each row.
    for (QAbstractSpinBox *box : window->findChildren<QAbstractSpinBox *>())
        QVERIFY2(box->isAccelerated(), qPrintable(box->objectName()));
}

void MainWindowTest::validators_per_field()
{
    // The four lists divide the 20 line edits into 3 list fields, 7 single addresses, 6 register
    // words and 4 fields of free text. A new line edit must be entered in one of them and in the
    // total below.
    const QStringList lists{"flg_entry", "flg_stack", "flg_uart"};
    const QStringList addresses{"flg_rstaddr", "flg_pnp",   "flg_gpt",     "flg_irqmp",
                                "flg_memc",    "flg_duart", "flg_dsustart"};
    const QStringList words{"flg_memcfg1",     "flg_memcfg2",      "flg_memcfg3",
                            "flg_ddrspa_cfg1", "flg_ddr2spa_cfg1", "flg_ddr2spa_cfg3"};
    const QStringList free_text{"flg_o", "flg_ccprefix", "flg_binary", "flg_srec"};

    int edits = 0;
    for (QLineEdit *edit : window->findChildren<QLineEdit *>()) {
        if (!is_form_object(edit))
            continue;
        ++edits;
        const QString name = edit->objectName();
        const auto *validator =
            qobject_cast<const QRegularExpressionValidator *>(edit->validator());
        // Free text must have no validator at all, of whatever class, so the test uses the raw
        // pointer and not the result of the cast.
        if (free_text.contains(name)) {
            QVERIFY2(!edit->validator(), qPrintable(name));
            continue;
        }
        QVERIFY2(validator, qPrintable(name));
        // With the window as parent, the validators are deleted together with it.
        QCOMPARE(validator->parent(), window);
        // The comparison works both ways: a list field without a CslValidator fails, and so does a
        // single address or register word that has one.
        QCOMPARE(dynamic_cast<const CslValidator *>(validator) != nullptr, lists.contains(name));
        // List fields carry the plain address pattern, which describes one element; taking the
        // commas apart is left to CslValidator.
        const QString pattern = words.contains(name) ? register_pattern : address_pattern;
        // A field found in none of the lists stops here with its name, before the pattern
        // comparison could report a confusing mismatch.
        QVERIFY2(words.contains(name) || addresses.contains(name) || lists.contains(name),
                 qPrintable(name));
        QCOMPARE(validator->regularExpression().pattern(), pattern);
        QCOMPARE(validator->regularExpression().patternOptions(),
                 QRegularExpression::NoPatternOption);
    }
    QCOMPARE(edits, 18 + 2);
}

void MainWindowTest::validation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");

    // The states are stored as int, so the column needs no metatype for the enum; validation()
    // casts its result to match.
    const int ok = QValidator::Acceptable;
    const int bad = QValidator::Invalid;
    QTest::newRow("reset address hex") << "flg_rstaddr"
                                       << "0x4000ABcd" << ok;
    QTest::newRow("reset address ten decimal digits") << "flg_rstaddr"
                                                      << "1073741824" << ok;
    QTest::newRow("reset address eleventh decimal digit") << "flg_rstaddr"
                                                          << "10737418240" << bad;
    // Nine hex digits are one too many for the first alternative, and the x rules out the decimal
    // one.
    QTest::newRow("reset address ninth hex digit") << "flg_rstaddr"
                                                   << "0x400000000" << bad;
    // The comma is refused here, while the same form of input is accepted for flg_entry below. The
    // difference comes from the validator class, as both fields have the same pattern.
    QTest::newRow("reset address takes no list") << "flg_rstaddr"
                                                 << "0x100,0x200" << bad;
    QTest::newRow("register word") << "flg_memcfg1"
                                   << "0xdeadbeef" << ok;
    QTest::newRow("register ninth digit") << "flg_memcfg1"
                                          << "0xdeadbeef0" << bad;
    QTest::newRow("register decimal ten digits") << "flg_memcfg1"
                                                 << "1234567890" << bad;
    QTest::newRow("register other character") << "flg_ddr2spa_cfg3"
                                              << "0x12-" << bad;
    QTest::newRow("entry list") << "flg_entry"
                                << "0x40000000,0x40100000" << ok;
    // The list mixes both notations: 1090518784 is 0x40ffff00 in decimal, so each element may use
    // its own.
    QTest::newRow("stack list") << "flg_stack"
                                << "0x40ffff00,1090518784" << ok;
    // The first element is good, yet the whole input is refused: one bad element is enough.
    QTest::newRow("uart list with a bad element") << "flg_uart"
                                                  << "0x80000100,0xz" << bad;
}

void MainWindowTest::validation()
{
    QFETCH(QString, name);
    QFETCH(QString, input);
    QFETCH(int, state);

    auto *edit = form<QLineEdit>(window, name);
    QVERIFY(edit && edit->validator());
    // validate() takes its text and cursor position by non-const reference, so it needs variables.
    // The cursor is put at the end, as after typing the text.
    QString text = input;
    int pos = text.size();
    QCOMPARE(int(edit->validator()->validate(text, pos)), state);
}

void MainWindowTest::label_tooltips()
{
    QCOMPARE(form(window, "lbl_ramsz")->toolTip(), form(window, "ctrl_ramsz")->toolTip());
    QVERIFY(form(window, "lbl_ramsz")->toolTip().startsWith("De\uFB01nes the total available RAM"));
    QCOMPARE(form(window, "lbl_freq")->toolTip(), form(window, "flg_freq")->toolTip());
    QCOMPARE(form(window, "lbl_dsubaud")->toolTip(), form(window, "flg_dsubaud")->toolTip());
    // The two buttons have no help text of their own wording; they must show the text of the list
    // they work on.
    QCOMPARE(form(window, "ui_add")->toolTip(), form(window, "flg_input_files")->toolTip());
    QCOMPARE(form(window, "ui_remove")->toolTip(), form(window, "flg_input_files")->toolTip());
    QVERIFY(form(window, "ui_footnote")->toolTip().isEmpty());
    QVERIFY(form(window, "ui_run")->toolTip().isEmpty());

    int labels = 0;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        // Dropping the four characters of "lbl_" gives the common part of the names, and "flg_" is
        // tried before "ctrl_". For lbl_ramsz there is no flg_ramsz in the form, so the partner is
        // ctrl_ramsz.
        const QString rest = label->objectName().mid(4);
        QWidget *input = form(window, "flg_" + rest);
        if (!input)
            input = form(window, "ctrl_" + rest);
        // The prefix is tested only here, so for a label such as ui_footnote the lookups above run
        // on a meaningless remainder and their result is dropped.
        if (!label->objectName().startsWith("lbl_") || !input)
            continue;
        ++labels;
        QCOMPARE(label->toolTip(), input->toolTip());
    }
    // The general, memory and advanced pages have 4 + 28 + 13 = 45 labels, and all but ui_footnote
    // have a partner. The count makes the test fail when a renamed label or field silently loses
    // its pair.
    QCOMPARE(labels, 44);
}

void MainWindowTest::texts_as_stored_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("text");
    // True asks for the exact property value; false asks for a passage within it, which suits the
    // long help texts.
    QTest::addColumn<bool>("whole");

    QTest::newRow("ligature") << "flg_bdinit" << QByteArray("toolTip")
                              << "optionally call two user-de\uFB01ned routines" << false;
    QTest::newRow("quotation mark")
        << "flg_nocomp" << QByteArray("toolTip") << "Don\u2019t compress application." << false;
    QTest::newRow("trailing blank kept")
        << "flg_nopnp" << QByteArray("toolTip") << "left\ndefault. Default: pnp enabled\n\n-nopnp "
        << false;
    QTest::newRow("trailing line break kept")
        << "flg_nomsg" << QByteArray("toolTip") << "Suppress the boot message.\n\n-nomsg\n"
        << true;
    // In a title a single ampersand marks a mnemonic. The doubled one is the stored form of an
    // ampersand that is to be displayed.
    QTest::newRow("single ampersand shown")
        << "grp_pnp" << QByteArray("title") << "Plug && play" << true;
    QTest::newRow("shown name differs") << "flg_mqsvt" << QByteArray("text") << "-qsvt" << true;
    QTest::newRow("mnemonic") << "ui_exit" << QByteArray("text") << "E&xit" << true;
    // Qt shows this text in place of the number while a spin box is at its minimum, which is 0 for
    // flg_freq.
    QTest::newRow("special value")
        << "flg_freq" << QByteArray("specialValueText") << "Default" << true;
    QTest::newRow("footnote") << "ui_footnote" << QByteArray("text")
                              << "* Comma separated list of addresses if multiprocessor is enabled."
                              << true;
}

void MainWindowTest::texts_as_stored()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QString, text);
    QFETCH(bool, whole);

    QWidget *w = form(window, name);
    QVERIFY(w);
    // A property that does not exist gives an empty string, so a misspelled name in the table
    // fails instead of passing.
    const QString value = w->property(property).toString();
    if (whole)
        QCOMPARE(value, text);
    else
        QVERIFY2(value.contains(text) &&
                     (property != "toolTip" || !text.endsWith(' ') || value.endsWith(text)),
                 qPrintable(value));
}

void MainWindowTest::input_files_sorted()
{
    auto *files = form<QListWidget>(window, "flg_input_files");
    // The names go in unsorted and the test never asks for sorting, so a.o in front proves that
    // the list sorts on its own.
    files->addItems({"b.o", "c.o", "a.o"});
    QCOMPARE(files->item(0)->text(), QString("a.o"));
    QCOMPARE(files->item(2)->text(), QString("c.o"));
    QCOMPARE(files->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(files->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // Rich-text help is shown as rich text; the output pane's font is fixed.
    QVERIFY(Qt::mightBeRichText(form(window, "flg_entry")->toolTip()));
    QVERIFY(form(window, "flg_uart")->toolTip().contains("<hr />"));
    QVERIFY(!Qt::mightBeRichText(form(window, "flg_freq")->toolTip()));
    // QFont holds what was asked for, while QFontInfo reports the font in fact used. The family is
    // therefore checked where it is installed, and the fixed pitch is checked on whatever font
    // takes its place elsewhere.
    const QFont font = form<QTextEdit>(window, "ui_text")->font();
    if (QFontDatabase::hasFamily("Courier 10 Pitch"))
        QCOMPARE(font.family(), QString("Courier 10 Pitch"));
    QCOMPARE(font.pointSize(), 10);
    QVERIFY(QFontInfo(font).fixedPitch());
}

void MainWindowTest::mnemonics_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("modifier");

    // Letter rows use Alt with the underlined letter and rely on the ampersands in the captions.
    // The target is either a button or a page, and mnemonics() finds out which.
    QTest::newRow("Alt+R run") << int(Qt::Key_R) << "ui_run" << int(Qt::AltModifier);
    QTest::newRow("Alt+C clear") << int(Qt::Key_C) << "ui_clear" << int(Qt::AltModifier);
    QTest::newRow("Alt+O open") << int(Qt::Key_O) << "ui_open" << int(Qt::AltModifier);
    QTest::newRow("Alt+S save") << int(Qt::Key_S) << "ui_save" << int(Qt::AltModifier);
    QTest::newRow("Alt+A add files") << int(Qt::Key_A) << "ui_add" << int(Qt::AltModifier);
    QTest::newRow("Alt+D delete") << int(Qt::Key_D) << "ui_remove" << int(Qt::AltModifier);
    QTest::newRow("Alt+M memory page") << int(Qt::Key_M) << "tab_mem" << int(Qt::AltModifier);
    QTest::newRow("Alt+V advanced page") << int(Qt::Key_V) << "tab_adv" << int(Qt::AltModifier);
    QTest::newRow("Alt+U output page") << int(Qt::Key_U) << "tab_out" << int(Qt::AltModifier);
    QTest::newRow("Alt+I image page") << int(Qt::Key_I) << "tab_img" << int(Qt::AltModifier);
    QTest::newRow("Ctrl+O open") << int(Qt::Key_O) << "ui_open" << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+S save") << int(Qt::Key_S) << "ui_save" << int(Qt::ControlModifier);
    QTest::newRow("F5 run") << int(Qt::Key_F5) << "ui_run" << int(Qt::NoModifier);
    QTest::newRow("Ctrl+Q exit") << int(Qt::Key_Q) << "ui_exit" << int(Qt::ControlModifier);
    QTest::newRow("Alt+B about") << int(Qt::Key_B) << "ui_about" << int(Qt::AltModifier);
    QTest::newRow("F1 about") << int(Qt::Key_F1) << "ui_about" << int(Qt::NoModifier);
}

// Alt plus the underlined letter presses a button or selects a page (Alt+X
// is left out: it quits, see exit_quits); Ctrl+O, Ctrl+S, F5 and Ctrl+Q
// press their buttons too.
void MainWindowTest::mnemonics()
{
    QFETCH(int, key);
    QFETCH(QString, target);
    QFETCH(int, modifier);

    window->show();
    QApplication::setActiveWindow(window);
    // Qt delivers shortcuts to the active window, so a key sent before activation would have no
    // effect and the test would fail at random.
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *tabs = form<QTabWidget>(window, "tabs");
    // A page is not a QPushButton, so the lookup gives null for names such as tab_mem and the
    // other branch runs.
    if (auto *button = form<QPushButton>(window, target)) {
        // Only the press is of interest here, not the dialogs behind it.
        QObject::disconnect(button, SIGNAL(clicked()), nullptr, nullptr);
        // The spy has to be attached after the disconnect, which would otherwise remove it along
        // with the window's own connections. Those are not restored, as the next row gets a new
        // window.
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifier));
        QTRY_COMPARE(clicked.count(), 1); // a mnemonic animates the click
    } else {
        // Alt is written out because all rows that name a page use it; a page row with another
        // modifier would need the fetched value here.
        QTest::keyClick(window, Qt::Key(key), Qt::AltModifier);
        QCOMPARE(tabs->currentWidget(), form(window, target));
        // General is the page in front at start, so Alt+G can show an effect only after another
        // page was selected. Its mnemonic is therefore tested here and has no row of its own.
        QTest::keyClick(window, Qt::Key_G, Qt::AltModifier);
        QCOMPARE(tabs->currentWidget(), form(window, "tab_gen"));
    }
}

// The About box names the program, its version and its licence.
void MainWindowTest::about_box()
{
    const auto saved = dialogs::about;
    QStringList shown;
    dialogs::about = [&](QWidget *, const QString &title, const QString &text) {
        shown << title << text;
    };
    form<QPushButton>(window, "ui_about")->click();
    // The original goes back before the first check. A failing check returns at once and would
    // leave behind a lambda that refers to the local list after it is gone.
    dialogs::about = saved;
    // value() gives an empty string when nothing was recorded, so a button without effect ends in
    // a failed comparison and not in an access beyond the list.
    QCOMPARE(shown.value(0), QString("About kilnpanel"));
    QVERIFY2(shown.value(1).startsWith(QString("kilnpanel ") + kiln_version()),
             qPrintable(shown.value(1)));
    QVERIFY2(shown.value(1).contains("Apache-2.0 WITH LLVM-exception"), qPrintable(shown.value(1)));
}

void MainWindowTest::window_grows_data()
{
    QTest::addColumn<QSize>("asked");
    QTest::newRow("smaller than the form") << QSize(500, 400);
    // A default QSize is invalid, and window_grows() takes that as the sign to use the window's
    // own start_size().
    QTest::newRow("start size") << QSize();
    QTest::newRow("1600x1000") << QSize(1600, 1000);
}

// The form's pages keep their drawn geometry; the tabs, the log and the
// image take the extra room, the buttons stay below the pages (Exit and
// About at the right edge), and nothing is cut: the window never gets
// smaller than the form.
void MainWindowTest::window_grows()
{
    QFETCH(QSize, asked);
    const QSize drawn(663, 525);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->resize(asked.isValid() ? asked : window->start_size());
    // Resizing takes effect through events, so the test waits until the central widget has
    // followed the window's width before it reads positions.
    QTRY_COMPARE(window->centralWidget()->width(), window->width());
    const QSize size = window->size();
    QVERIFY(size.width() >= drawn.width() && size.height() >= drawn.height());
    // The extra room is taken from the size the window really has, not from the one asked for. For
    // 1600 by 1000 it is 937 and 475; a window held at the drawn size gives 0 and 0.
    const int dx = size.width() - drawn.width();
    const int dy = size.height() - drawn.height();

    // Positions are relative to each widget's parent. An added dx or dy in the size means the
    // widget grows, and in the position that it moves. At 1600 by 1000 the tabs measure 1598 by
    // 916 and ui_exit starts at x = 1517. Entries without them, such as flg_input_files, stay as
    // drawn.
    const QMap<QString, QRect> expected = {
        {"tabs", QRect(0, 20, 661 + dx, 441 + dy)},
        {"ui_run", QRect(10, 470 + dy, 75, 26)},
        {"ui_clear", QRect(100, 470 + dy, 75, 26)},
        {"ui_open", QRect(190, 470 + dy, 75, 26)},
        {"ui_save", QRect(270, 470 + dy, 75, 26)},
        {"ui_about", QRect(490 + dx, 470 + dy, 75, 26)},
        {"ui_exit", QRect(580 + dx, 470 + dy, 75, 26)},
        {"ui_text", QRect(10, 10, 641 + dx, 361 + dy)},
        {"ui_save_log", QRect(10, 380 + dy, 75, 26)},
        {"ui_image_path", QRect(10, 10, 641 + dx, 21)},
        {"ui_image_scroll", QRect(10, 40, 641 + dx, 366 + dy)},
        {"flg_input_files", QRect(10, 240, 641, 131)},
        {"grp_cc", QRect(350, 10, 301, 161)},
        {"grp_uart", QRect(360, 110, 171, 241)},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(form(window, it.key())->geometry(), it.value());
    const QRect central = window->centralWidget()->rect();
    for (const char *name : {"ui_run", "ui_clear", "ui_open", "ui_save", "ui_about", "ui_exit"})
        QVERIFY2(central.contains(form(window, name)->geometry()), name);
    if (!asked.isValid() && size.width() < window->screen()->availableSize().width()) {
        // The log is wide enough for 120 columns of bootkiln's report,
        // where the screen has room for that.
        auto *log = form<QTextEdit>(window, "ui_text");
        // The viewport is measured because frame and scroll bar take part of the widget's own
        // width. One digit repeated 120 times stands for a full line, which holds since the font
        // has a fixed pitch.
        QVERIFY(log->viewport()->width() >=
                log->fontMetrics().horizontalAdvance(QString(120, '0')));
    }
}

void MainWindowTest::exit_quits()
{
    // The click is queued so that it happens inside exec(). Before the event loop runs there would
    // be nothing for it to end.
    QTimer::singleShot(0, form<QPushButton>(window, "ui_exit"), &QPushButton::click);
    // If the button does not quit, this ends the loop after five seconds with code 1, so the
    // comparison below fails instead of the test hanging.
    QTimer::singleShot(5000, qApp, [] { qApp->exit(1); });
    QCOMPARE(qApp->exec(), 0);
}

// The macro supplies main(), which creates the application object before the test class and runs
// its slots.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
