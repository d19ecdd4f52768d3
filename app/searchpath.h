#ifndef APP_SEARCHPATH_H
#define APP_SEARCHPATH_H

#include <QByteArray>

// The search path with `folder` appended as its last element, or `path`
// unchanged when one of its elements already is that folder, so repeated
// runs add it once. An empty path becomes the folder alone (an empty
// element would mean the working folder).
QByteArray search_path_with(const QByteArray &path, const QByteArray &folder);

#endif
