// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef APP_GROWTH_H
#define APP_GROWTH_H

#include <QRect>
#include <QSize>

// How a widget follows the window when the window is larger than the size
// the form was drawn at. The form's pages keep their drawn geometry; what
// shows output (the log, the image) takes the room, and the buttons below
// the pages move down with their bottom edge.
enum class Growth {
    none,       // stays where it was drawn
    width,      // grows to the right
    both,       // grows to the right and down
    down,       // moves down
    down_right, // moves down and right, keeping its distance to the right edge
};

// The widget's geometry in a window `extra` larger than the drawn one in
// each direction. A negative extra counts as none: the window is never
// meant to be smaller than the form, and the form is never squeezed.
QRect grown(const QRect &drawn, Growth growth, const QSize &extra);

#endif
