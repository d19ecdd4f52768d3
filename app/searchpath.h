// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_SEARCHPATH_H
#define APP_SEARCHPATH_H

#include <QByteArray>
#include <QString>

// The search path with `folder` as its first element (and nowhere else), so
// that a program in that folder wins over one of the same name elsewhere on
// the path. Repeated calls give the same path. An empty path becomes the
// folder alone (an empty element would mean the working folder).
QByteArray search_path_with(const QByteArray &path, const QByteArray &folder);

// The generator a run uses: the bootkiln installed beside this program when
// there is one (its folder then goes first on this process's search path,
// which the generator inherits, so that another bootkiln earlier on the path
// cannot take its place), otherwise the first on the search path. The
// absolute path of the program found, or empty when there is none.
QString find_generator();

#endif
