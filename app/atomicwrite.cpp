// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "atomicwrite.h"

#include <QSaveFile>

bool write_file_atomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    // A short write is no error to QIODevice; writing the rest makes the
    // system report why it stopped.
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 written = file.write(data, left);
        if (written <= 0) {
            *error = file.errorString();
            return false;
        }
        data += written;
        left -= written;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
