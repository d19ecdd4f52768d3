// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "mainwindow.h"

#include "arguments.h"
#include "atomicwrite.h"
#include "dialogs.h"
#include "formwidget.h"
#include "imagepage.h"
#include "searchpath.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTextEdit>

namespace
{

// A chunk of the generator's output up to its first zero byte, as 8-bit text.
QString chunk_text(const QByteArray &bytes)
{
    // Anything after the zero byte in the same chunk is dropped; a chunk that starts with one
    // gives an empty string. The search starts afresh with each chunk.
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

QTextEdit *output_pane(const QObject *window)
{
    return find_widget<QTextEdit>(window, "ui_text");
}

void append(const QObject *window, const QColor &colour, const QString &text)
{
    QTextEdit *pane = output_pane(window);
    // The colour applies to text inserted from now on, so it has to be set before the append;
    // paragraphs already in the pane keep theirs.
    pane->setTextColor(colour);
    pane->append(text);
}

} // namespace

QStringList MainWindow::run_refusal()
{
    // The checks run in a fixed order and the first that fails is the only one reported, so a form
    // with several problems names them one run at a time.
    if (find_widget<QListWidget>(this, "flg_input_files")->count() == 0)
        return {QStringLiteral("No files selected\nPlease select under General tab\n")};
    const QStringList file_values = standing_file_value_problems();
    if (!file_values.isEmpty())
        return {file_values.join(QLatin1Char('\n'))};
    // A ticked output box needs a file name. With ctrl_write_srec ticked and flg_srec empty, the
    // text asks for the name of the S-record output.
    for (const auto &[check, file, what] :
         {std::tuple("ctrl_write_binary", "flg_binary", "binary"),
          std::tuple("ctrl_write_srec", "flg_srec", "S-record")}) {
        if (find_widget<QAbstractButton>(this, check)->isChecked() &&
            find_widget<QLineEdit>(this, file)->text().isEmpty())
            return {QStringLiteral("No file name for the %1 output\nPlease give one under "
                                   "General tab\n")
                        .arg(QLatin1String(what))};
    }
    const auto *mp = find_widget<QAbstractButton>(this, "flg_mp");
    // A disabled flg_mp is left out of the command line by collect_options, so its lists are
    // compared only when the option would really be passed.
    if (mp->isEnabled() && mp->isChecked()) {
        const auto *uart = find_widget<QLineEdit>(this, "flg_uart");
        switch (check_multiprocessor_lists(find_widget<QLineEdit>(this, "flg_entry")->text(),
                                           find_widget<QLineEdit>(this, "flg_stack")->text(),
                                           uart->isEnabled(), uart->text())) {
        case MpCheck::stack_mismatch:
            // The two strings are two paragraphs: run() prints each list element with its own
            // print_error call.
            return {QStringLiteral("Multiprocessors stack pointers and entry points "),
                    QStringLiteral("should be of the same size")};
        case MpCheck::uart_mismatch:
            return {QStringLiteral("Multiprocessors entry points and uart adresses "),
                    QStringLiteral("should be of the same size")};
        case MpCheck::ok:
            break;
        }
    }
    return {};
}

void MainWindow::run()
{
    find_widget<QTabWidget>(this, "tabs")->setCurrentWidget(find_widget<QWidget>(this, "tab_out"));
    output_pane(this)->clear();
    // The refusal text is put up before the checks, so the early return below needs no image
    // handling of its own. Once the form passes, the "Building" text replaces it.
    image_page->clear(tr("No image: the last run was refused (see Output)."));

    const QStringList refusal = run_refusal();
    if (!refusal.isEmpty()) {
        for (const QString &paragraph : refusal)
            print_error(paragraph);
        return;
    }

    const QString generator = find_generator();
    // Said once per window, at the first run that is not refused; later runs print only their
    // command line. The flag is set even when no generator was found.
    if (!generator_shown) {
        generator_shown = true;
        const QString folder = QDir::toNativeSeparators(QDir::currentPath());
        append(this, Qt::darkGreen,
               generator.isEmpty()
                   ? tr("Running bootkiln (not found on the search path) in %1").arg(folder)
                   : tr("Running %1 in %2").arg(QDir::toNativeSeparators(generator), folder));
    }
    const QStringList arguments = build_arguments();
    image_page->clear(tr("Building the image ..."));
    // This line is for reading only. The process gets the arguments as a list, so a file name with
    // a blank stays one argument although it looks like two here.
    append(this, Qt::darkGreen, QStringLiteral("> bootkiln ") + arguments.join(QLatin1Char(' ')));
    // With no path found, the bare name is still started, so that a failure is reported through
    // proc_error like any other failed start.
    process.start(generator.isEmpty() ? QStringLiteral("bootkiln") : generator, arguments,
                  QIODevice::ReadWrite);
    // Waits one millisecond at most and ignores the result. The run goes on through the process
    // signals, which bring the output, the state and the end of the run to the slots below.
    process.waitForStarted(1);
}

QStringList MainWindow::build_arguments()
{
    const auto checked = [this](const char *name) {
        return find_widget<QAbstractButton>(this, name)->isChecked();
    };
    const auto spin = [this](const char *name) { return find_widget<QSpinBox>(this, name); };
    MemoryValues memory;
    memory.nosram = checked("flg_nosram");
    // The sizes go over as the text the box shows, without prefix or suffix, while the column
    // field below goes over as its value, the index into its table.
    memory.ramsz = spin("ctrl_ramsz")->cleanText();
    memory.ramcs = spin("flg_ramcs")->cleanText();
    memory.nosdram = checked("ctrl_nosdram");
    memory.sdramsz = spin("ctrl_sdramsz")->cleanText();
    memory.sdrambanks = spin("flg_sdrambanks")->cleanText();
    memory.col_index = spin("flg_col")->value();
    QStringList entries = collect_options(false);
    // bootkiln takes the word after -selfcheck only when it is one of its
    // own, so a bare -selfcheck sorted before an input file named "continue"
    // would swallow the file: the word always goes.
    const qsizetype selfcheck = entries.indexOf(QStringLiteral("selfcheck"));
    // The index is -1 when the box is unticked or disabled, and then no word is added. Otherwise
    // the entry "selfcheck" becomes "selfcheck continue" or "selfcheck stop".
    if (selfcheck >= 0)
        entries[selfcheck] += checked("ctrl_selfcheck_continue") ? QStringLiteral(" continue")
                                                                 : QStringLiteral(" stop");
    return build_argument_list(entries, memory);
}

QString MainWindow::image_file() const
{
    const auto *output = find_widget<QLineEdit>(this, "flg_o");
    // A disabled flg_o is not passed to the generator, so its text must not count here either; it
    // then gives prom.out, as an empty field does.
    const QString name = output->isEnabled() && !output->text().isEmpty()
                             ? output->text()
                             : QStringLiteral("prom.out");
    // A relative name is resolved against the current folder; an absolute one comes back
    // unchanged.
    return QDir::current().absoluteFilePath(name);
}

void MainWindow::out()
{
    // Both ready-read signals lead here, and each call empties both channels, standard output
    // first. Text from the two channels is therefore not always shown in the order it was written.
    append(this, Qt::black, chunk_text(process.readAllStandardOutput()));
    append(this, Qt::darkRed, chunk_text(process.readAllStandardError()));
}

void MainWindow::proc_status(QProcess::ProcessState state)
{
    // Starting counts as busy too, so Run is disabled before the program is up and a second start
    // cannot overlap the first. A failed start returns to NotRunning, which enables both buttons
    // again.
    const bool idle = state == QProcess::NotRunning;
    find_widget<QWidget>(this, "ui_save_log")->setEnabled(idle);
    find_widget<QWidget>(this, "ui_run")->setEnabled(idle);
    if (idle)
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(tr("Running..."));
}

void MainWindow::proc_error(QProcess::ProcessError error)
{
    QString first;
    QString second;
    switch (error) {
    case QProcess::FailedToStart:
        first = tr("Error: Failed to start\n");
        second = tr("The process failed to start. Either the invoked program is missing, or you "
                    "may have insufficient permissions to invoke the program.");
        break;
    case QProcess::Crashed:
        first = tr("Error: Crashed\n");
        second = tr("The process crashed some time after starting successfully.");
        break;
    // This case leaves the second text empty, so only one paragraph is printed.
    case QProcess::Timedout:
        first = tr("Error: Timedout\n");
        break;
    case QProcess::ReadError:
        first = tr("Error: Read error\n");
        second = tr("An error occurred when attempting to read from the process. For example, "
                    "the process may not be running.");
        break;
    case QProcess::WriteError:
        first = tr("Error: Write error\n");
        second = tr("An error occurred when attempting to write to the process. For example, "
                    "the process may not be running, or it may have closed its input channel.");
        break;
    case QProcess::UnknownError:
        first = tr("Error: Unknown\n");
        second = tr("An unknown error occurred");
        break;
    default:
        return;
    }
    // QProcess sends no finished signal when the start fails, so the "Building" text has to be
    // replaced here. After a crash finished does follow, and proc_finished sets the page.
    if (error == QProcess::FailedToStart)
        image_page->clear(tr("No image: bootkiln could not be started (see Output)."));
    print_error(first);
    if (!second.isEmpty())
        print_error(second);
}

void MainWindow::proc_finished(int exit_code, QProcess::ExitStatus exit_status)
{
    // The exit status is tested first because the exit code means nothing after a crash; a crash
    // with code 0 would otherwise pass for success.
    if (exit_status == QProcess::CrashExit) {
        print_error(tr("Bootkiln crashed, exit code %1\n").arg(exit_code));
        image_page->clear(tr("No image: bootkiln crashed (see Output)."));
    } else if (exit_code != 0) {
        print_error(tr("Bootkiln exited with code %1\n").arg(exit_code));
        image_page->clear(
            tr("No image: bootkiln exited with code %1 (see Output).").arg(exit_code));
    } else {
        append(this, Qt::darkGreen, tr("Bootkiln exited normally\n"));
        // Reached only after a normal exit with code 0. The program handed over is the one run()
        // started, either the path found or the bare name.
        image_page->describe(process.program(), image_file());
    }
}

void MainWindow::save_log()
{
    const QString path = dialogs::save_file_name(
        this, tr("Log files (*.log);;Text files (*.txt);;All files (*)"), QString());
    // An empty path means the dialog was cancelled; nothing is written and nothing is said.
    if (path.isEmpty())
        return;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The log is written in the system's own encoding, as plain text without the pane's colours.
    QStringEncoder encode(QStringConverter::System);
    const QByteArray bytes = encode(output_pane(this)->toPlainText());
    QString error;
    const bool written = write_file_atomically(path, bytes, &error);
    // Each override needs its own restore. It comes before the result is looked at, so both
    // outcomes pass it and the warning box does not open under the wait cursor.
    QApplication::restoreOverrideCursor();

    if (!written) {
        dialogs::warning(this, tr("Application"),
                         tr("Cannot write file %1:\n%2.").arg(path, error));
        return;
    }
    // The message disappears by itself after 2000 milliseconds.
    statusBar()->showMessage(tr("File saved"), 2000);
}

void MainWindow::print_error(QString text)
{
    append(this, Qt::darkRed, text);
}
