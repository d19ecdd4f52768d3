// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>

#include "cslvalidator.h"
#include "dialogs.h"
#include "family.h"
#include "fieldcodes.h"
#include "formwidget.h"
#include "imagepage.h"
#include "kilnversion.h"
#include "tablespinbox.h"
#include "ui_mainwindow.h"
#include "windowgrowth.h"

namespace
{

// One address, hexadecimal with an optional "0x" or decimal.
const char address_pattern[] = "(0?x?[0-9A-Fa-f]{0,8}|\\d{0,10})";
// One register word in hexadecimal.
const char register_pattern[] = "0?x?[0-9A-Fa-f]{0,8}";

} // namespace

MainWindow::MainWindow(QWidget *parent, HomeSettings home)
    : QMainWindow(parent), ui(new Ui::MainWindow), home_settings(home), memcfg(this, false)
{
    // The icon lives in a static library, whose unreferenced resource
    // registration the linker would otherwise drop.
    Q_INIT_RESOURCE(form);
    // The form's numbers are bootkiln's option values and the text of
    // settings files: written with a decimal point in every language.
    setLocale(QLocale::c());
    ui->setupUi(this);
    record_defaults();
    install_value_tables();
    hide_dsu_uart();
    install_validators();
    choose_log_font();
    copy_label_tooltips();
    share_file_list_tooltip();
    join_processor_choice();
    connect_form();
    add_shortcuts();
    memcfg.connect_widgets();
    connect_process();
    if (home_settings == HomeSettings::used)
        load_settings(home_settings_path());
    memcfg.recompute(false);
    update_ui();
    add_image_page();
    let_window_grow();
    find_widget<QTabWidget>(this, "tabs")->setCurrentWidget(find_widget<QWidget>(this, "tab_gen"));
}

MainWindow::~MainWindow()
{
    if (home_settings == HomeSettings::used)
        save_settings(home_settings_path());
    delete ui;
}

QString MainWindow::home_settings_path()
{
    return QDir::homePath() + QLatin1String("/.bootkiln");
}

// Whatever the form was built with becomes the default.
void MainWindow::record_defaults()
{
    for (QWidget *widget : findChildren<QWidget *>())
        record_field_default(widget);
}

namespace
{

// The box's range and shown numbers from the field's code table, which
// bootkiln reads too.
void install_codes(TableSpinBox *box, const regwords::FieldCodes &codes)
{
    using Shape = regwords::FieldCodes::Shape;
    box->setRange(0, codes.count - 1);
    switch (codes.shape) {
    case Shape::linear:
        box->set_linear_table(codes.shift, codes.offset);
        break;
    case Shape::power:
        box->set_power_table(codes.shift);
        break;
    case Shape::power_with_zero:
        box->set_power_table_zero(codes.shift);
        break;
    case Shape::power_except:
        box->set_power_table_except(codes.shift,
                                    qMakePair(codes.except_code, int(codes.except_value)));
        break;
    }
}

} // namespace

// Installed after the defaults: the defaults are indexes and stay as they are.
void MainWindow::install_value_tables()
{
    const std::pair<const char *, const regwords::FieldCodes *> tables[] = {
        {"ctrl_sdramsz", &regwords::sdram_bank_mb}, {"flg_col", &regwords::sdram_columns},
        {"flg_cas", &regwords::cas_cycles},         {"ctrl_ramsz", &regwords::ram_bank_kb},
        {"flg_ramwidth", &regwords::ram_width},     {"flg_romws", &regwords::rom_waitstates},
        {"flg_romwidth", &regwords::rom_width},     {"flg_romsize", &regwords::rom_kb},
        {"flg_iowidth", &regwords::io_width},       {"flg_ddrram", &regwords::ddr_bank_mb},
        {"flg_ddrcol", &regwords::ddr_columns},
    };
    for (const auto &[name, codes] : tables)
        install_codes(find_widget<TableSpinBox>(this, name), *codes);
}

// The debug-unit UART fields stay part of the form (collected, saved, reset)
// but are not shown.
void MainWindow::hide_dsu_uart()
{
    for (const char *name : {"flg_dsubaud", "lbl_dsubaud", "flg_duart", "lbl_duart"})
        find_widget<QWidget>(this, name)->setVisible(false);
}

// The log is fixed-pitch, so that the generator's tables line up: "Courier
// 10 Pitch" where it is installed, otherwise the system's fixed-pitch font
// at the same size.
void MainWindow::choose_log_font()
{
    auto *log = find_widget<QWidget>(this, "ui_text");
    QFont font = log->font();
    font.setStyleHint(QFont::TypeWriter);
    if (!QFontInfo(font).fixedPitch()) {
        // The family is missing and the style hint alone found no
        // fixed-pitch face: the system's fixed font, else any fixed family.
        QStringList families{QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                             QStringLiteral("monospace")};
        for (const QString &family : QFontDatabase::families()) {
            if (QFontDatabase::isFixedPitch(family))
                families << family;
        }
        for (const QString &family : families) {
            QFont candidate(family, font.pointSize());
            candidate.setStyleHint(QFont::TypeWriter);
            if (QFontInfo(candidate).fixedPitch()) {
                font = candidate;
                break;
            }
        }
    }
    log->setFont(font);
}

// The fields marked with an asterisk take a comma-separated list of
// addresses; the other address fields one address; the register fields one
// hexadecimal word. flg_o and flg_ccprefix take any text.
void MainWindow::install_validators()
{
    const QRegularExpression address{QLatin1String(address_pattern)};
    const QRegularExpression word{QLatin1String(register_pattern)};

    for (const char *name : {"flg_entry", "flg_stack", "flg_uart"})
        find_widget<QLineEdit>(this, name)->setValidator(new CslValidator(address, this));
    for (const char *name : {"flg_rstaddr", "flg_pnp", "flg_gpt", "flg_irqmp", "flg_memc",
                             "flg_duart", "flg_dsustart"})
        find_widget<QLineEdit>(this, name)
            ->setValidator(new QRegularExpressionValidator(address, this));
    for (const char *name : {"flg_memcfg1", "flg_memcfg2", "flg_memcfg3", "flg_ddrspa_cfg1",
                             "flg_ddr2spa_cfg1", "flg_ddr2spa_cfg3"})
        find_widget<QLineEdit>(this, name)
            ->setValidator(new QRegularExpressionValidator(word, this));
}

// A label shows the help of the input it labels: "lbl_x" takes the tooltip
// of "flg_x", or else of "ctrl_x"; a label without either keeps its own.
void MainWindow::copy_label_tooltips()
{
    const QRegularExpression label_name(
        QRegularExpression::anchoredPattern(QLatin1String("lbl_(\\w+)")));
    for (QLabel *label : findChildren<QLabel *>()) {
        const QRegularExpressionMatch match = label_name.match(label->objectName());
        if (!match.hasMatch())
            continue;
        const QString rest = match.captured(1);
        QWidget *input = findChild<QWidget *>(QLatin1String("flg_") + rest);
        if (!input)
            input = findChild<QWidget *>(QLatin1String("ctrl_") + rest);
        if (input)
            label->setToolTip(input->toolTip());
    }
}

// One button per processor family, one of them chosen: three share a
// container, the one added later stands below it, so a group joins them.
void MainWindow::join_processor_choice()
{
    auto *choice = new QButtonGroup(this);
    for (const KilnFamily &family : kiln_families())
        choice->addButton(
            find_widget<QAbstractButton>(this, qPrintable(QLatin1String("flg_") + family.option)));
}

// The buttons that edit the input file list explain the list; the output
// check boxes explain the file names they switch on.
void MainWindow::share_file_list_tooltip()
{
    const QString tip = find_widget<QWidget>(this, "flg_input_files")->toolTip();
    find_widget<QWidget>(this, "ui_add")->setToolTip(tip);
    find_widget<QWidget>(this, "ui_remove")->setToolTip(tip);
    for (const auto &[check, file] :
         {std::pair("ctrl_write_binary", "flg_binary"), std::pair("ctrl_write_srec", "flg_srec")})
        find_widget<QWidget>(this, check)->setToolTip(find_widget<QWidget>(this, file)->toolTip());
}

void MainWindow::connect_form()
{
    connect(find_widget<QObject>(this, "ui_exit"), SIGNAL(clicked()), qApp, SLOT(quit()));
    connect(find_widget<QObject>(this, "ui_run"), SIGNAL(clicked()), this, SLOT(run()));
    connect(find_widget<QObject>(this, "ui_open"), SIGNAL(clicked()), this, SLOT(open()));
    connect(find_widget<QObject>(this, "ui_save"), SIGNAL(clicked()), this, SLOT(save()));
    connect(find_widget<QObject>(this, "ui_clear"), SIGNAL(clicked()), this, SLOT(clear_ui()));
    connect(find_widget<QObject>(this, "ui_add"), SIGNAL(clicked()), this, SLOT(add()));
    connect(find_widget<QObject>(this, "ui_remove"), SIGNAL(clicked()), this, SLOT(remove()));
    connect(find_widget<QObject>(this, "ui_save_log"), SIGNAL(clicked()), this, SLOT(save_log()));
    connect(find_widget<QPushButton>(this, "ui_about"), &QPushButton::clicked, this,
            &MainWindow::show_about);
    for (const KilnFamily &family : kiln_families())
        connect(find_widget<QObject>(this, qPrintable(QLatin1String("flg_") + family.option)),
                SIGNAL(toggled(bool)), this, SLOT(update_ui()));
    for (const char *name : {"ctrl_hex_sta", "ctrl_hex_ddr", "ctrl_nosdram", "flg_mp", "flg_nopnp",
                             "flg_noinit", "flg_bdinit", "flg_nosram", "ctrl_write_binary",
                             "ctrl_write_srec", "flg_nocomp", "flg_selfcheck"})
        connect(find_widget<QObject>(this, name), SIGNAL(stateChanged(int)), this,
                SLOT(update_ui()));
}

// Keys for the frame buttons besides their Alt mnemonics. A shortcut clicks
// its button, so a disabled button (Run during a run) ignores it.
void MainWindow::add_shortcuts()
{
    const std::pair<const char *, QKeySequence> keys[] = {
        {"ui_open", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"ui_save", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"ui_run", QKeySequence(Qt::Key_F5)},
        {"ui_exit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"ui_about", QKeySequence(Qt::Key_F1)},
    };
    for (const auto &[name, key] : keys) {
        auto *shortcut = new QShortcut(key, this);
        connect(shortcut, SIGNAL(activated()), find_widget<QObject>(this, name), SLOT(click()));
    }
}

void MainWindow::show_about()
{
    const QString version = QString::fromStdString(kiln_version_text());
    dialogs::about(this, tr("About kilnpanel"),
                   tr("kilnpanel %1\n\n"
                      "The desktop front end of bootkiln, the boot PROM image generator of Boot "
                      "Kiln for ERC32, AGGA4 and ORVA processors.\n\n"
                      "Licensed under the Apache License 2.0 with the LLVM exception "
                      "(Apache-2.0 WITH LLVM-exception); see the LICENSE file that comes with "
                      "Boot Kiln.")
                       .arg(version));
}

// The image page follows Output; its one focusable widget ends the tab
// chain, after the form's own.
void MainWindow::add_image_page()
{
    image_page = new ImagePage;
    find_widget<QTabWidget>(this, "tabs")->addTab(image_page, tr("&Image"));
    setTabOrder(find_widget<QWidget>(this, "flg_romwidth"),
                find_widget<QWidget>(this, "ui_image_scroll"));
}

// The form keeps the geometry it was drawn with, at the top left; the log
// and the image take the room a larger window gives, and the buttons stay
// below the pages. The window is never smaller than the form.
void MainWindow::let_window_grow()
{
    const std::pair<const char *, Growth> followers[] = {
        {"tabs", Growth::both},
        {"ui_run", Growth::down},
        {"ui_clear", Growth::down},
        {"ui_open", Growth::down},
        {"ui_save", Growth::down},
        {"ui_about", Growth::down_right},
        {"ui_exit", Growth::down_right},
        {"ui_text", Growth::both},
        {"ui_save_log", Growth::down},
        {"ui_image_path", Growth::width},
        {"ui_image_scroll", Growth::both},
    };
    auto *growth = new WindowGrowth(this);
    for (const auto &[name, how] : followers)
        growth->add(find_widget<QWidget>(this, name), how);
}

QSize MainWindow::start_size() const
{
    // The widest lines of bootkiln's report (the boot estimate's, the RAM
    // line) run to about 120 columns.
    constexpr int report_columns = 120;
    const auto *log = findChild<QTextEdit *>(QStringLiteral("ui_text"));
    const int text =
        log->fontMetrics().horizontalAdvance(QString(report_columns, QLatin1Char('0')));
    const int around = 2 * log->frameWidth() + 2 * int(log->document()->documentMargin()) +
                       log->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QSize wanted(minimumWidth() + std::max(0, text + around - log->width()), minimumHeight());
    if (const QScreen *where = screen())
        wanted = wanted.boundedTo(where->availableSize());
    return wanted.expandedTo(minimumSize());
}

void MainWindow::connect_process()
{
    connect(&process, SIGNAL(readyReadStandardOutput()), this, SLOT(out()));
    connect(&process, SIGNAL(readyReadStandardError()), this, SLOT(out()));
    connect(&process, SIGNAL(stateChanged(QProcess::ProcessState)), this,
            SLOT(proc_status(QProcess::ProcessState)));
    connect(&process, SIGNAL(errorOccurred(QProcess::ProcessError)), this,
            SLOT(proc_error(QProcess::ProcessError)));
    connect(&process, SIGNAL(finished(int, QProcess::ExitStatus)), this,
            SLOT(proc_finished(int, QProcess::ExitStatus)));
}
