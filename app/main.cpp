// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "mainwindow.h"

namespace
{

bool wants_help(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered before the application exists, so that it works without a
    // display.
    if (wants_help(argc, argv)) {
        std::fputs("Usage: kilnpanel [Qt options]\n"
                   "Desktop front end of bootkiln: set the boot PROM options in the form\n"
                   "and run the image generator. The form of the last session is kept in\n"
                   "~/.bootkiln. kilnpanel has no options of its own; Qt's options such\n"
                   "as -platform and -style are accepted.\n",
                   stdout);
        return 0;
    }
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
