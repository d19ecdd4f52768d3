// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "mainwindow.h"

#include "dialogs.h"
#include "formwidget.h"

#include <QCheckBox>
#include <QListWidget>

void MainWindow::update_ui()
{
    const auto checked = [this](const char *name) {
        return find_widget<QAbstractButton>(this, name)->isChecked();
    };
    const auto enable = [this](std::initializer_list<const char *> names, bool on) {
        for (const char *name : names)
            find_widget<QWidget>(this, name)->setEnabled(on);
    };
    const bool orva = checked("flg_orva2") || checked("flg_orva3");
    const bool orva3 = checked("flg_orva3");
    const bool hex_sta = checked("ctrl_hex_sta");
    const bool hex_ddr = checked("ctrl_hex_ddr");

    enable({"grp_hex", "ctrl_hex_sta"}, orva);
    enable({"grp_hex_sta"}, orva && hex_sta);
    enable({"grp_ram"}, orva && !hex_sta && !checked("flg_nosram"));
    enable({"grp_sdram"}, orva && !hex_sta && !checked("ctrl_nosdram"));
    enable({"grp_rom", "grp_io", "flg_nosram", "ctrl_nosdram", "flg_edac", "flg_rmw"},
           orva && !hex_sta);
    enable({"flg_spimeas", "ctrl_hex_ddr"}, orva3);
    enable({"grp_hex_ddr"}, orva3 && hex_ddr);
    enable({"grp_ddr"}, orva3 && !hex_ddr);
    enable({"grp_dsu3", "grp_pnp"}, orva3);
    enable({"flg_uart", "lbl_uart"}, orva3 && (!checked("flg_mp") || checked("flg_nopnp")));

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
