// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include <QApplication>
#include <cstdio>

#include "commandline.h"
#include "kilnversion.h"
#include "mainwindow.h"
#include "settingsrun.h"

namespace
{

int refuse(const std::string &what)
{
    std::fprintf(stderr, "kilnpanel: error: %s\n", what.c_str());
    return panel_usage;
}

// Starts the window with the arguments kilnpanel left for Qt; QApplication
// takes out the ones it knows, and any other is refused.
int show_window(const std::vector<std::string> &arguments)
{
    std::vector<std::string> texts = arguments;
    std::vector<char *> argv;
    for (std::string &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    int argc = int(texts.size());
    QApplication app(argc, argv.data());
    if (argc > 1)
        return refuse(std::string(argv[1]) + ": not an option of kilnpanel or Qt (see --help)");
    MainWindow window;
    window.resize(window.start_size());
    window.show();
    return app.exec();
}

} // namespace

// Everything but the window answers before a QApplication exists, so that
// it works without a display.
int main(int argc, char *argv[])
{
    PanelCommand command;
    std::string error;
    if (!parse_panel_command(argc, argv, &command, &error))
        return refuse(error);
    switch (command.mode) {
    case PanelCommand::help:
        std::fputs(panel_help_text().c_str(), stdout);
        return panel_ok;
    case PanelCommand::version:
        std::fputs(panel_version_text(kiln_version(), kiln_build_version()).c_str(), stdout);
        return panel_ok;
    case PanelCommand::print_command:
        return print_settings_command(argv[0], QString::fromLocal8Bit(command.file.c_str()));
    case PanelCommand::run:
        return run_settings_command(argv[0], QString::fromLocal8Bit(command.file.c_str()));
    case PanelCommand::window:
        break;
    }
    return show_window(command.qt_arguments);
}
