// Where windows open: centred on the window they belong to and wholly on its screen.
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace placement {

// Frame a desktop typically draws around a window that has not been shown yet.
inline constexpr QMargins EstimatedFrame{4, 30, 4, 4};

// The frame around `window`: its real one once shown, else that of `like` when that has been
// shown, else EstimatedFrame.
QMargins frameOf(const QWidget* window, const QWidget* like = nullptr);

// `frame` moved, not resized, to lie inside `area`; one bigger than `area` keeps its top left
// corner inside, so that its title bar stays reachable.
QRect keptInside(QRect frame, const QRect& area);

// A frame of `size` centred on `anchor`, then kept inside `area`.
QRect centredOn(const QSize& size, const QRect& anchor, const QRect& area);

// The usable part (without taskbars) of the screen `widget` is on, or of the primary screen.
QRect availableArea(const QWidget* widget);

// Shows nothing: moves `window` so that its frame is centred on `anchor`'s frame (on the screen
// when `anchor` is null) and wholly on that screen; a resizable window larger than the screen is
// made smaller first.
void placeCentredOn(QWidget* window, const QWidget* anchor);

// Moves `window` back inside `area` (its screen's usable part when `area` is empty).
void keepInside(QWidget* window, QRect area = {});

// A frame of `size` beside `anchor` and inside `area`, for a window read alongside another:
// right of it, below, left or above, the first where it covers nothing of `anchor`, below and
// above made as short as `minimumHeight` (frame included) if that is what it takes. Where no
// side has the room it stands at the right edge, else the left, never on `anchor`'s centre
// while `area` leaves a place that is not, be it as short as `minimumHeight`. At an edge it
// keeps to the rows of `lane` when given (the part of `anchor` it may best cover), made as
// short as they are down to `minimumHeight`.
QRect besideOf(const QSize& size, int minimumHeight, const QRect& anchor, const QRect& area,
               const QRect& lane = {});

// Shows nothing: moves `window` beside `anchor`'s frame (besideOf) within `area` (`anchor`'s
// screen's usable part when empty), making it shorter where that is what keeps it clear.
// `lane` is the widget of `anchor` the window may cover where it must cover something.
void placeBeside(QWidget* window, const QWidget* anchor, QRect area = {},
                 const QWidget* lane = nullptr);

} // namespace placement

// The frame rectangle of size `frame.size()` centred on `over`, then moved into `available`;
// a frame larger than `available` keeps its top left corner on screen.
QRect CentredPlacement(const QRect& frame, const QRect& over, const QRect& available);

// Moves the top-level `window` so that it opens centred on `over` on `over`'s screen
// (placement::placeCentredOn).
void PlaceCentred(QWidget* window, const QWidget* over);
