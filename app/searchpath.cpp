#include "searchpath.h"

#include <QList>

QByteArray search_path_with(const QByteArray &path, const QByteArray &folder)
{
    if (path.isEmpty())
        return folder;
    const QList<QByteArray> elements = path.split(':');
    if (elements.contains(folder))
        return path;
    return path + ':' + folder;
}
