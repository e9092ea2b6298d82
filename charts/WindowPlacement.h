// Where a secondary window opens: centred on the window it belongs to and wholly inside the
// screen's working area, so that no part of it hides behind a taskbar or off the screen.
#pragma once

#include <QRect>

class QWidget;

// The frame rectangle of size `frame.size()` centred on `over`, then moved into `available`;
// a frame larger than `available` keeps its top left corner on screen.
QRect CentredPlacement(const QRect& frame, const QRect& over, const QRect& available);

// Moves the top-level `window` so that it opens centred on `over` on `over`'s screen.
void PlaceCentred(QWidget* window, const QWidget* over);
