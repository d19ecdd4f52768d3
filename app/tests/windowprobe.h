// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_TESTS_WINDOWPROBE_H
#define APP_TESTS_WINDOWPROBE_H

// Helpers for the behaviour tests of the window: running its slots, setting
// form widgets by name, reading the output pane, and answering dialogs.

#include "dialogs.h"
#include "formwidget.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextEdit>
#include <QVariant>
#include <QtTest>

// Runs one of the window's private slots, as its button or signal would.
inline void call(MainWindow &window, const char *slot)
{
    if (!QMetaObject::invokeMethod(&window, slot))
        qFatal("no slot %s", slot);
}

// The form widget of that name; a missing one stops the test program.
template <typename T = QWidget> T *named(const MainWindow &window, const QString &name)
{
    T *widget = window.findChild<T *>(name);
    if (!widget)
        qFatal("no widget %s", qPrintable(name));
    return widget;
}

// Sets a widget the way a user would leave it: buttons take a bool, spin
// boxes an int (an index for table boxes) or a double, line edits a text.
inline void set_form(MainWindow &window, const QString &name, const QVariant &value)
{
    QWidget *widget = named(window, name);
    switch (field_kind(widget)) {
    case FieldKind::button:
        static_cast<QAbstractButton *>(widget)->setChecked(value.toBool());
        break;
    case FieldKind::number:
        static_cast<QSpinBox *>(widget)->setValue(value.toInt());
        break;
    case FieldKind::real:
        static_cast<QDoubleSpinBox *>(widget)->setValue(value.toDouble());
        break;
    case FieldKind::choice:
        static_cast<QComboBox *>(widget)->setCurrentIndex(value.toInt());
        break;
    case FieldKind::text:
        static_cast<QLineEdit *>(widget)->setText(value.toString());
        break;
    case FieldKind::file_list:
    case FieldKind::other:
        qFatal("cannot set %s", qPrintable(name));
    }
}

// Widget names with the values set_form gives them, applied in order.
using FormSetting = QPair<QString, QVariant>;
using FormSettings = QList<FormSetting>;

inline void set_form(MainWindow &window, const FormSettings &settings)
{
    for (const FormSetting &setting : settings)
        set_form(window, setting.first, setting.second);
}

inline QString colour_name(const QColor &colour)
{
    if (colour == QColor(Qt::black))
        return QStringLiteral("black");
    if (colour == QColor(Qt::darkRed))
        return QStringLiteral("darkRed");
    if (colour == QColor(Qt::darkGreen))
        return QStringLiteral("darkGreen");
    return colour.name();
}

// The pane's paragraphs as "colour|text".
inline QStringList pane_paragraphs(const MainWindow &window)
{
    QStringList paragraphs;
    const QTextDocument *document = named<QTextEdit>(window, "ui_text")->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextCharFormat format = block.charFormat();
        if (block.begin() != block.end())
            format = block.begin().fragment().charFormat();
        paragraphs << colour_name(format.foreground().color()) + QLatin1Char('|') + block.text();
    }
    return paragraphs;
}

// Replaces the dialogs for one test: file dialogs return the names set
// here, message boxes are recorded as "title|text" and confirmations get
// the answer set here. The Qt dialogs come back on destruction.
class DialogAnswers
{
public:
    DialogAnswers()
        : saved_save(dialogs::save_file_name), saved_open(dialogs::open_file_name),
          saved_open_many(dialogs::open_file_names), saved_warning(dialogs::warning),
          saved_confirm(dialogs::confirm), saved_about(dialogs::about)
    {
        dialogs::save_file_name = [this](QWidget *, const QString &filter,
                                         const QString &default_suffix) {
            filters << filter;
            suffixes << default_suffix;
            return file_name;
        };
        dialogs::open_file_name = [this](QWidget *, const QString &filter) {
            filters << filter;
            return file_name;
        };
        dialogs::open_file_names = [this](QWidget *, const QString &caption,
                                          const QString &filter) {
            filters << caption + QLatin1Char('|') + filter;
            return file_names;
        };
        dialogs::warning = [this](QWidget *, const QString &title, const QString &text) {
            messages << title + QLatin1Char('|') + text;
        };
        dialogs::confirm = [this](QWidget *, const QString &title, const QString &text) {
            messages << title + QLatin1Char('|') + text;
            return answer_yes;
        };
        dialogs::about = [this](QWidget *, const QString &title, const QString &text) {
            messages << title + QLatin1Char('|') + text;
        };
    }
    ~DialogAnswers()
    {
        dialogs::save_file_name = saved_save;
        dialogs::open_file_name = saved_open;
        dialogs::open_file_names = saved_open_many;
        dialogs::warning = saved_warning;
        dialogs::confirm = saved_confirm;
        dialogs::about = saved_about;
    }
    DialogAnswers(const DialogAnswers &) = delete;
    DialogAnswers &operator=(const DialogAnswers &) = delete;

    QString file_name;
    QStringList file_names;
    bool answer_yes = true;
    QStringList filters;
    // The default suffix of each save dialog.
    QStringList suffixes;
    QStringList messages;

private:
    decltype(dialogs::save_file_name) saved_save;
    decltype(dialogs::open_file_name) saved_open;
    decltype(dialogs::open_file_names) saved_open_many;
    decltype(dialogs::warning) saved_warning;
    decltype(dialogs::confirm) saved_confirm;
    decltype(dialogs::about) saved_about;
};

// A file in the scratch home folder.
inline QString home_file(const ScratchHome &home, const QString &name)
{
    return QDir(home.path()).filePath(name);
}

// The settings-mode entries of the untouched form: every button, in widget
// order.
inline QStringList untouched_settings()
{
    return {"V 0",      "q 1",      "v 0",      "mflat 0",   "mqsvt 0",    "msoft-float 0",
            "mv8 0",    "erc32 0",  "orva2 0",  "orva3 1",   "hex_ddr 0",  "hex_sta 0",
            "nosram 0", "rmw 0",    "edac 0",   "spimeas 0", "nosdram 1",  "ecos 0",
            "dump 0",   "bdinit 0", "noinit 0", "mp 0",      "dsubreak 0", "dsutrace 0",
            "nomsg 0",  "nocomp 0", "nopnp 0"};
}

inline QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

#endif
