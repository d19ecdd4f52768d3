// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_ATOMICWRITE_H
#define APP_ATOMICWRITE_H

#include <QByteArray>
#include <QString>

// Writes bytes to the file at path in text mode (line breaks become the
// platform's) through a temporary file that replaces the file only once
// every byte has been written. Returns false with the system's reason in
// *error when the file cannot be opened or written; the file that was there
// is then untouched.
bool write_file_atomically(const QString &path, const QByteArray &bytes, QString *error);

#endif
