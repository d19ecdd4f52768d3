// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_SEARCHPATH_H
#define APP_SEARCHPATH_H

#include <QByteArray>

// The search path with `folder` as its first element (and nowhere else), so
// that a program in that folder wins over one of the same name elsewhere on
// the path. Repeated calls give the same path. An empty path becomes the
// folder alone (an empty element would mean the working folder).
QByteArray search_path_with(const QByteArray &path, const QByteArray &folder);

#endif
