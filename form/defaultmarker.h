// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef FORM_DEFAULTMARKER_H
#define FORM_DEFAULTMARKER_H

#include <QLatin1String>
#include <QString>

// Shows " (def)" after a numeric box's suffix exactly while the box holds its
// default. plain_suffix keeps the suffix the marker was added to, so removing
// the marker gives back whatever suffix the box had.
template <typename Box>
void mark_default(Box *box, bool at_default, bool &marked, QString &plain_suffix)
{
    if (at_default) {
        if (!marked) {
            plain_suffix = box->suffix();
            box->setSuffix(plain_suffix + QLatin1String(" (def)"));
            marked = true;
        }
    } else if (marked) {
        box->setSuffix(plain_suffix);
        marked = false;
    }
}

#endif
