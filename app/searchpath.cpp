// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "searchpath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>

// Finds the generator and arranges the search path it will run under. search_path_with() moves a
// folder to the front: "/usr/bin:/opt/k:/bin" with "/opt/k" gives "/opt/k:/usr/bin:/bin".
// find_generator() applies that to this process's PATH before it looks the name up, so the lookup
// and the later run see the same order.
QByteArray search_path_with(const QByteArray &path, const QByteArray &folder)
{
    QList<QByteArray> elements{folder};
    // Splitting an empty path would give one empty element, and the result would end in a stray
    // ":".
    if (!path.isEmpty()) {
        for (const QByteArray &element : path.split(':')) {
            if (element != folder)
                elements.append(element);
        }
    }
    return elements.join(':');
}

QString find_generator()
{
#ifdef Q_OS_WIN
    // The generator's default installation folder, searched last.
    static const QByteArray suffix = ";c:\\opt\\bootkiln";
    const QByteArray path = qgetenv("PATH");
    if (qEnvironmentVariableIsSet("PATH") && !path.contains(suffix))
        qputenv("PATH", path + suffix);
#endif
    const QString folder = QCoreApplication::applicationDirPath();
    const QFileInfo beside(QDir(folder).filePath(QStringLiteral("bootkiln")));
    if (beside.isFile() && beside.isExecutable()) {
        const QByteArray path = qgetenv("PATH");
        const QByteArray first = search_path_with(path, QFile::encodeName(folder));
        if (first != path)
            qputenv("PATH", first);
    }
    return QStandardPaths::findExecutable(QStringLiteral("bootkiln"));
}
