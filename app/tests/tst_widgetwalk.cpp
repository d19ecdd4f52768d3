// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include <QtTest>

#include <QTabBar>
#include <QTabWidget>

#include "mainwindowprobe.h"
#include "widgetwalk.h"

namespace
{

// Comparing names instead of pointers makes a failed QCOMPARE readable.
QStringList names(const QList<QWidget *> &widgets)
{
    QStringList list;
    for (QWidget *w : widgets)
        list << w->objectName();
    return list;
}

// Every option widget of the form, in the order collection, reset and
// settings files see them.
const QStringList option_order =
    QString(
        "flg_input_files flg_o flg_freq flg_V ctrl_q flg_v flg_mflat flg_mqsvt flg_msoft_float "
        "flg_ccprefix flg_mv8 flg_erc32 flg_orva2 flg_orva3 flg_ddr2spa_cfg3 flg_ddr2spa_cfg1 "
        "flg_ddrspa_cfg1 flg_memcfg3 flg_memcfg1 flg_memcfg2 ctrl_hex_ddr ctrl_hex_sta flg_nosram "
        "flg_rmw ctrl_ramsz flg_ramrws flg_ramcs flg_ramwws flg_ramwidth flg_edac flg_spimeas "
        "flg_ddrrefresh flg_ddrram flg_ddrbanks flg_ddrfreq flg_ddrcol ctrl_nosdram ctrl_sdramsz "
        "flg_col flg_sdrambanks flg_trp flg_trfc flg_refresh flg_cas flg_iows flg_iowidth "
        "flg_romws flg_romsize flg_romwidth flg_ecos flg_dump flg_bdinit flg_noinit flg_entry "
        "flg_stack flg_rstaddr flg_mp flg_dsustart flg_dsubreak flg_dsutrace flg_duart flg_uart "
        "flg_dsubaud flg_baud flg_nomsg flg_nocomp flg_memc flg_irqmp flg_gpt flg_pnp flg_nopnp")
        .split(' ');

// The widgets the form gained later, after all of those, in a fixed order.
const QStringList later_options = {"flg_agga4",   "flg_nocache",     "ctrl_write_binary",
                                   "flg_binary",  "ctrl_write_srec", "flg_srec",
                                   "flg_maxcomp", "flg_selfcheck",   "ctrl_selfcheck_continue",
                                   "flg_watchdog"};

// Only whether a name matches matters to the walk; the captured groups are not used by it.
const QRegularExpression settings_pattern("^(flg|ctrl)_(.*)");

} // namespace

// The first two tests pin the walk's rules on small trees built by hand; the form_order tests pin
// the resulting order on the real main window.
class WidgetWalkTest : public QObject
{
    Q_OBJECT

private slots:
    void pages_in_tab_order_whatever_page_is_current();
    void parent_before_children_in_creation_order();
    void form_order_data();
    void form_order();
    void form_order_for_the_command_line();
};

// A small tab widget: showing a page raises it, which is what upsets a plain
// recursive child search.
void WidgetWalkTest::pages_in_tab_order_whatever_page_is_current()
{
    QWidget root;
    auto *tabs = new QTabWidget(&root);
    for (const char *name : {"one", "two", "three"}) {
        // The page starts without a parent; addTab() hands it to the tab widget, so it is freed
        // with root.
        auto *page = new QWidget;
        (new QWidget(page))->setObjectName(QString("flg_") + name);
        tabs->addTab(page, name);
    }
    root.show();
    const QStringList expected{"flg_one", "flg_two", "flg_three"};
    // Each entry differs from the page current before it, so each pass really switches and raises
    // a page. After page two is raised, the plain child list would read one, three, two.
    for (int current : {2, 1, 0, 2}) {
        tabs->setCurrentIndex(current);
        QCOMPARE(names(widgets_in_order(&root, settings_pattern)), expected);
    }

    // Moving the first tab to the end turns one, two, three into two, three, one: tab order
    // decides, not the order the pages were made in.
    tabs->tabBar()->moveTab(0, 2);
    QCOMPARE(names(widgets_in_order(&root, settings_pattern)),
             QStringList({"flg_two", "flg_three", "flg_one"}));
}

// The tree is grp_outer holding flg_b and grp_inner, which holds ctrl_c, followed by flg_d and
// lbl_d under root.
void WidgetWalkTest::parent_before_children_in_creation_order()
{
    QWidget root;
    auto *outer = new QWidget(&root);
    outer->setObjectName("grp_outer");
    (new QWidget(outer))->setObjectName("flg_b");
    auto *inner = new QWidget(outer);
    inner->setObjectName("grp_inner");
    (new QWidget(inner))->setObjectName("ctrl_c");
    (new QWidget(&root))->setObjectName("flg_d");
    (new QWidget(&root))->setObjectName("lbl_d");

    // ctrl_c comes before flg_d although it lies deeper, because a subtree is finished before the
    // next sibling. lbl_d is left out by the pattern.
    QCOMPARE(names(widgets_in_order(&root, QRegularExpression("^(grp|flg|ctrl)_"))),
             QStringList({"grp_outer", "flg_b", "grp_inner", "ctrl_c", "flg_d"}));
    // The pattern may match anywhere in the name.
    QCOMPARE(names(widgets_in_order(&root, QRegularExpression("_d"))),
             QStringList({"flg_d", "lbl_d"}));
}

// An empty page name stands for a window that is never shown and whose tabs are not touched.
void WidgetWalkTest::form_order_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("as constructed") << "";
    QTest::newRow("output shown") << "tab_out";
    QTest::newRow("memory shown") << "tab_mem";
    QTest::newRow("advanced shown") << "tab_adv";
    QTest::newRow("general shown again") << "tab_gen";
}

void WidgetWalkTest::form_order()
{
    QFETCH(QString, page);

    ScratchHome home;
    MainWindow window;
    if (!page.isEmpty()) {
        window.show();
        auto *tabs = form<QTabWidget>(&window, "tabs");
        // Going to tab_out first makes the next switch a real change even for the page that is
        // current at the start. In the tab_out row itself the second call changes nothing.
        tabs->setCurrentIndex(tabs->indexOf(form(&window, "tab_out")));
        tabs->setCurrentWidget(form(&window, page));
    }
    // All rows expect the same list, so the order cannot depend on which page was raised last.
    QCOMPARE(names(option_widgets_in_order(&window, settings_pattern)),
             option_order + later_options);
}

// With only flg_ names matched, the ctrl_ widgets drop out and the rest must keep their relative
// order, the later ones still at the end.
void WidgetWalkTest::form_order_for_the_command_line()
{
    ScratchHome home;
    MainWindow window;
    QStringList expected;
    for (const QString &name : option_order + later_options) {
        if (name.startsWith("flg_"))
            expected << name;
    }
    QCOMPARE(names(option_widgets_in_order(&window, QRegularExpression("^flg_(.*)"))), expected);
    // option_order has 65 flg_ names and later_options has 7, so 72 in all. The count catches a
    // name lost from or added to the lists above.
    QCOMPARE(expected.size(), 65 + 4 + 3);
}

QTEST_MAIN(WidgetWalkTest)
#include "tst_widgetwalk.moc"
