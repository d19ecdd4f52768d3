// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_MAINWINDOW_H
#define APP_MAINWINDOW_H

#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "memcfg.h"
#include "settingsfile.h"

class ImagePage;
struct KilnFamily;
class QIODevice;

namespace Ui
{
class MainWindow;
}

// kilnpanel's one window: the option form, the generator process and the
// memory calculator. Construction turns the freshly built form into a working
// one and restores the previous run's form from the home settings file;
// destruction saves the form there.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Whether the window restores its form from the home settings file and
    // saves it there again; a window that only computes a run from a
    // settings file of the user's leaves the home settings file untouched.
    enum class HomeSettings { used, untouched };

    explicit MainWindow(QWidget *parent = nullptr, HomeSettings home = HomeSettings::used);
    ~MainWindow() override;

    // The operations below are public so that tests can drive them directly;
    // nothing else outside the window calls them.

    // The size the window opens at: the form's own, widened so that the log
    // shows bootkiln's report without wrapping its lines, as far as the
    // screen has room. The window can be made as small as the form.
    QSize start_size() const;

    // The page that pictures the image the last run built.
    ImagePage *image() const { return image_page; }

    // The widget's object name without its "flg_" or "ctrl_" prefix
    // ("msoft_float" becomes "msoft-float").
    QString option_name(QWidget *widget);
    // The entries of the enabled option widgets, in widget order: for the
    // command line only "flg_" widgets whose value differs from the default,
    // for settings files also "ctrl_" widgets and every button as 0 or 1.
    // Changes nothing.
    QStringList collect_options(bool for_settings);

    // Writes the form in settings form to an open device.
    void write_settings(QIODevice *device);
    // write_settings on the file at path; a failure is silent.
    void save_settings(QString path);
    // Resets the form, then applies the settings read from an open device.
    // Bytes that are no text, or a text in which no line names a setting
    // of the form, leave the form as it was and return false with the
    // reason in *error.
    bool read_settings(QIODevice *device, QString *error = nullptr);
    // read_settings on the file at path; false with the reason when the
    // file is not a regular file or cannot be opened. The home settings
    // file ignores the result.
    bool load_settings(QString path, QString *error = nullptr);
    // Puts every option widget back to the default recorded at start.
    void reset_to_defaults();

    // Why Run refuses the form as it stands, in the paragraphs the output
    // pane shows; empty when the form can run. Changes nothing. A value read
    // from a settings file that its field's own rule would not give (a
    // table value no entry has, "rstaddr 0x") is refused until the field
    // is changed, so that no option goes out without its value.
    QStringList run_refusal();
    // The generator's arguments for the form as it stands. Changes nothing.
    QStringList build_arguments();
    // Appends text to the output pane as a new paragraph in dark red.
    void print_error(QString text);

private slots:
    void update_ui();
    void run();
    void save();
    void open();
    void clear_ui();
    void add();
    void remove();
    void save_log();
    void out();
    void proc_status(QProcess::ProcessState state);
    void proc_error(QProcess::ProcessError error);
    void proc_finished(int exit_code, QProcess::ExitStatus exit_status);

private:
    // Construction steps, in the order the constructor runs them.
    void record_defaults();
    void install_value_tables();
    void hide_dsu_uart();
    void install_validators();
    void choose_log_font();
    void copy_label_tooltips();
    void share_file_list_tooltip();
    void join_processor_choice();
    void connect_form();
    void add_shortcuts();
    void add_image_page();
    void let_window_grow();
    void connect_process();

    // One line of a settings file and the form widget it names.
    struct Setting {
        QWidget *widget;
        SettingsLine line;
    };
    // The lines of a settings text that name a widget of the form, in file
    // order.
    QList<Setting> known_settings(const QString &text) const;
    // A value of the last settings file read that its field would not take
    // as typed, with the field's state it left (the problem stands while
    // the state does) and what the output pane says of it.
    struct FileValueProblem {
        QPointer<QWidget> widget;
        QString state;
        QString text;
    };
    QList<FileValueProblem> file_value_problems;
    // The file values that still stand, as the output pane says them.
    QStringList standing_file_value_problems() const;
    // The absolute path of the image a run writes: -o's file, or prom.out
    // in the working folder.
    QString image_file() const;
    // The processor family whose button is checked.
    const KilnFamily &chosen_family() const;
    // The window title names the settings file last opened or saved.
    void show_settings_file(const QString &path);
    // The About box: the version, the build and the licence.
    void show_about();

    // The path of the settings file that carries the form between runs.
    static QString home_settings_path();

    // Tests reach the members through this class (app/tests).
    friend class MainWindowProbe;

    Ui::MainWindow *ui;
    HomeSettings home_settings;
    QProcess process;
    CMemcfg memcfg;
    // Whether a run since start has said which generator it runs.
    bool generator_shown = false;
    // The page after Output; a child of the tab widget.
    ImagePage *image_page = nullptr;
};

#endif
