// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "mainwindow.h"

#include "dialogs.h"
#include "family.h"
#include "formwidget.h"

#include <QCheckBox>
#include <QListWidget>

const KilnFamily &MainWindow::chosen_family() const
{
    for (const KilnFamily &family : kiln_families()) {
        if (find_widget<QAbstractButton>(this, qPrintable(QLatin1String("flg_") + family.option))
                ->isChecked())
            return family;
    }
    return kiln_families().front();
}

// What the chosen processor family has decides, through the family table
// that bootkiln's image plan reads too; the check boxes choose between the
// register words and the parameters, and take out what is not there.
void MainWindow::update_ui()
{
    const auto checked = [this](const char *name) {
        return find_widget<QAbstractButton>(this, name)->isChecked();
    };
    const auto enable = [this](std::initializer_list<const char *> names, bool on) {
        for (const char *name : names)
            find_widget<QWidget>(this, name)->setEnabled(on);
    };
    const KilnFamily &family = chosen_family();
    const bool memory = family.has(unit_memory_controller);
    const bool ddr = family.has(unit_ddr);
    const bool hex_sta = checked("ctrl_hex_sta");
    const bool hex_ddr = checked("ctrl_hex_ddr");

    enable({"grp_hex", "ctrl_hex_sta"}, memory);
    enable({"grp_hex_sta"}, memory && hex_sta);
    enable({"grp_ram"}, memory && !hex_sta && !checked("flg_nosram"));
    enable({"grp_sdram"}, memory && !hex_sta && !checked("ctrl_nosdram"));
    enable({"grp_rom", "grp_io", "flg_nosram", "ctrl_nosdram", "flg_edac", "flg_rmw"},
           memory && !hex_sta);
    enable({"flg_spimeas"}, family.has(unit_spi_memory));
    enable({"ctrl_hex_ddr"}, ddr);
    enable({"grp_hex_ddr"}, ddr && hex_ddr);
    enable({"grp_ddr"}, ddr && !hex_ddr);
    enable({"grp_dsu3"}, family.has(unit_debug_unit));
    enable({"grp_pnp"}, family.has(unit_plug_and_play));
    enable({"flg_uart", "lbl_uart"},
           family.has(unit_console_address) && (!checked("flg_mp") || checked("flg_nopnp")));
    enable({"flg_nocache"}, family.has(unit_caches));
    enable({"flg_binary"}, checked("ctrl_write_binary"));
    enable({"flg_srec"}, checked("ctrl_write_srec"));
    // bootkiln stores sections one way; -nocomp keeps its own rules.
    enable({"flg_maxcomp"}, !checked("flg_nocomp"));
    enable({"ctrl_selfcheck_continue"}, checked("flg_selfcheck"));
    enable({"flg_watchdog"}, kiln_family_takes(family, "watchdog"));

    // The generator needs -bdinit whenever -noinit is given.
    const bool noinit = checked("flg_noinit");
    auto *bdinit = find_widget<QCheckBox>(this, "flg_bdinit");
    bdinit->setChecked(bdinit->isChecked() || noinit);
    bdinit->setTristate(noinit);
}

void MainWindow::add()
{
    const QStringList files =
        dialogs::open_file_names(this, tr("Select one or more files to open"),
                                 tr("All files (*);;Object files (*.o);;Executables (*.exe)"));
    auto *list = find_widget<QListWidget>(this, "flg_input_files");
    list->addItems(files);
    // The list is sorted, so equal paths are neighbours.
    for (int row = list->count() - 2; row >= 0; --row) {
        if (list->item(row)->text() == list->item(row + 1)->text())
            delete list->takeItem(row + 1);
    }
}

void MainWindow::remove()
{
    qDeleteAll(find_widget<QListWidget>(this, "flg_input_files")->selectedItems());
}
