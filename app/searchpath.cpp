// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "searchpath.h"

#include <QList>

QByteArray search_path_with(const QByteArray &path, const QByteArray &folder)
{
    QList<QByteArray> elements{folder};
    if (!path.isEmpty()) {
        for (const QByteArray &element : path.split(':')) {
            if (element != folder)
                elements.append(element);
        }
    }
    return elements.join(':');
}
