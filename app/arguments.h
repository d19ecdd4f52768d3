// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_ARGUMENTS_H
#define APP_ARGUMENTS_H

#include <QString>
#include <QStringList>

// The option name a widget stands for: its object name without a leading
// "flg_" or "ctrl_"; "msoft_float" becomes "msoft-float", every other
// underscore stays.
QString option_name_for(const QString &object_name);

// The option widgets the form gained after its first settings files were
// written, in the order they are collected: after all the others, and in a
// settings file only when they differ from their defaults (a button too), so
// that the untouched form still saves the lines it always did.
const QStringList &later_option_widgets();

// The options bootkiln spells with two dashes ("--binary"); the form's own
// vocabulary takes one.
bool is_long_option(const QString &name);

// The few widget values the argument rewrites read besides the collected
// entries. Texts are the spin boxes' clean texts (table values, not indexes).
struct MemoryValues {
    bool nosram = false;
    QString ramsz;
    QString ramcs;
    bool nosdram = true;
    QString sdramsz;
    QString sdrambanks;
    int col_index = 1;
};

// Turns command-line entries ("name" or "name value", input files as
// "input_files path") into the generator's arguments: dashes the options,
// applies the wait-state, memory-total, column-bit and multiprocessor
// rewrites, sorts and splits. Input-file paths and the values of -o,
// -ccprefix, --binary and --srec are never split, so a path with blanks
// stays one argument; an output file name that starts with a dash is
// passed as "./-name", which bootkiln takes for a file.
QStringList build_argument_list(const QStringList &entries, const MemoryValues &memory);

enum class MpCheck { ok, stack_mismatch, uart_mismatch };

// Compares the lengths of the multiprocessor address lists (comma-separated,
// empty elements dropped, blanks kept). The UART list counts only while its
// field is enabled.
MpCheck check_multiprocessor_lists(const QString &entry, const QString &stack, bool uart_enabled,
                                   const QString &uart);

#endif
