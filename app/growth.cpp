// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "growth.h"

#include <algorithm>

// Computes a widget's new rectangle from its drawn one: growing moves the right or bottom edge and
// keeps the top left corner, moving keeps the size.
QRect grown(const QRect &drawn, Growth growth, const QSize &extra)
{
    const int dx = std::max(0, extra.width());
    const int dy = std::max(0, extra.height());
    switch (growth) {
    case Growth::none:
        return drawn;
    case Growth::width:
        return drawn.adjusted(0, 0, dx, 0);
    case Growth::both:
        return drawn.adjusted(0, 0, dx, dy);
    case Growth::down:
        return drawn.translated(0, dy);
    case Growth::down_right:
        return drawn.translated(dx, dy);
    }
    return drawn;
}
