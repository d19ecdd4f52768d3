// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_SETTINGSRUN_H
#define APP_SETTINGSRUN_H

#include <QString>
#include <QStringList>

// The generator command that Run would execute for a settings file, worked
// out by the window's own form (never shown, the home settings file left
// alone), so that the collection, rewrites, checks and generator lookup
// are Run's own. Needs a QApplication, on any platform plug-in.
struct SettingsCommand {
    // The absolute path of the generator; empty when none is found.
    QString program;
    QStringList arguments;
    // Why there is no command: the file's name and reason, or Run's
    // refusal. Empty when there is one.
    QString error;
    int exit_code = 0;
};

SettingsCommand settings_command(const QString &settings_file);

// The command on one line, each word quoted for a POSIX shell.
QString shell_command(const SettingsCommand &command);

// `kilnpanel --print-command FILE` and `kilnpanel --run FILE`: they open no
// display (the form lives on Qt's offscreen platform) and return the
// program's exit status. argv[0] is kilnpanel's own.
int print_settings_command(const char *argv0, const QString &settings_file);
int run_settings_command(const char *argv0, const QString &settings_file);

#endif
