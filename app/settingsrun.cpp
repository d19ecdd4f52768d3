// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "settingsrun.h"

#include "commandline.h"
#include "mainwindow.h"
#include "searchpath.h"

#include <QApplication>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <functional>
#include <string>

namespace
{

// Qt's own notes about the platform (no runtime folder, say) would only
// clutter a build log; its errors still show.
void platform_notes_dropped(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Warnings, information and debug messages fall through unprinted.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "kilnpanel: %s\n", text.toLocal8Bit().constData());
}

// Runs `work` with a QApplication on the offscreen platform, whatever the
// environment names: nothing is shown, and no display is needed.
int offscreen(const char *argv0, const std::function<int()> &work)
{
    // Installed before the application is created, because the platform plug-in is loaded, and may
    // already print notes, while QApplication is constructed.
    qInstallMessageHandler(platform_notes_dropped);
    // QApplication keeps referring to argc and argv for its whole life and may change them. The
    // words are therefore writable strings, declared before the application so that they are
    // destroyed after it. The -platform argument takes precedence over QT_QPA_PLATFORM.
    std::string program = argv0;
    std::string platform = "-platform";
    std::string name = "offscreen";
    char *argv[] = {program.data(), platform.data(), name.data(), nullptr};
    int argc = 3;
    QApplication application(argc, argv);
    return work();
}

void print_error(const QString &text)
{
    std::fprintf(stderr, "kilnpanel: error: %s\n", text.toLocal8Bit().constData());
}

} // namespace

// Stops at the first failure, in this order: the file cannot be loaded, Run would refuse the form,
// no generator is found. Each has its own exit code. In the last case the arguments are already
// filled in, so callers must test error rather than look for empty arguments.
SettingsCommand settings_command(const QString &settings_file)
{
    SettingsCommand command;
    MainWindow window(nullptr, MainWindow::HomeSettings::untouched);
    QString problem;
    if (!window.load_settings(settings_file, &problem)) {
        command.error = settings_file + QStringLiteral(": ") + problem;
        command.exit_code = panel_settings;
        return command;
    }
    const QStringList refusal = window.run_refusal();
    if (!refusal.isEmpty()) {
        // The refusal comes as pieces of text, which are joined without a separator to make a
        // single message.
        command.error = settings_file + QStringLiteral(": ") + refusal.join(QString()).trimmed();
        command.exit_code = panel_usage;
        return command;
    }
    command.program = find_generator();
    command.arguments = window.build_arguments();
    if (command.program.isEmpty()) {
        command.error =
            QStringLiteral("bootkiln: not found beside kilnpanel or on the search path");
        command.exit_code = panel_generator;
    }
    return command;
}

QString shell_command(const SettingsCommand &command)
{
    QStringList words;
    for (const QString &word : QStringList(command.program) + command.arguments)
        words << QString::fromStdString(shell_word(word.toStdString()));
    return words.join(QLatin1Char(' '));
}

int print_settings_command(const char *argv0, const QString &settings_file)
{
    return offscreen(argv0, [&] {
        const SettingsCommand command = settings_command(settings_file);
        if (!command.error.isEmpty()) {
            print_error(command.error);
            return command.exit_code;
        }
        std::printf("%s\n", shell_command(command).toLocal8Bit().constData());
        // The lambda names no return type, so its returns must all have the same one; exit_code is
        // an int, hence the cast.
        return int(panel_ok);
    });
}

int run_settings_command(const char *argv0, const QString &settings_file)
{
    return offscreen(argv0, [&] {
        const SettingsCommand command = settings_command(settings_file);
        if (!command.error.isEmpty()) {
            print_error(command.error);
            return command.exit_code;
        }
        // bootkiln writes straight to our own output channels, as it
        // prints, and reads nothing.
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(command.program, command.arguments);
        // A program that cannot be started has no exit status of its own, so this gets kilnpanel's
        // code for generator trouble. The -1 means wait without a time limit.
        if (!process.waitForStarted(-1)) {
            print_error(command.program + QStringLiteral(": ") + process.errorString());
            return int(panel_generator);
        }
        // Should the generator read its standard input after all, it meets end of file instead of
        // waiting for ever.
        process.closeWriteChannel();
        // Without the -1, Qt would stop waiting after 30 seconds and a longer run would be taken
        // as finished.
        process.waitForFinished(-1);
        // Tested before exitCode(), whose value means nothing after a crash.
        if (process.exitStatus() == QProcess::CrashExit) {
            print_error(command.program + QStringLiteral(": crashed"));
            return int(panel_generator);
        }
        // The generator's own status is passed on unchanged, so a build script sees its failure
        // directly.
        return process.exitCode();
    });
}
