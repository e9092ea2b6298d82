/*
 * Lets the main window take the size its contents ask for, but no more than the screen allows.
 * FittingScrollArea reports its contents' whole size, capped by a limit, as both its hint and its
 * minimum. It updates its geometry whenever the contents or a tab page asks for a new layout.
 * ScreenFit recomputes that limit from the screen's room each time the window is shown or resized,
 * and keeps the window inside that room.
 */
#include "ScreenFit.h"

#include "WindowPlacement.h"

#include <QEvent>
#include <QMainWindow>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>

#include <algorithm>

// The limit starts unbounded, so until fit runs the area asks for its whole contents.
FittingScrollArea::FittingScrollArea(QWidget* parent)
    : QScrollArea(parent), limit_(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
}

void FittingScrollArea::setContent(QWidget* content) {
    setWidget(content);
    content->installEventFilter(this);
    if (auto* tabs = qobject_cast<QTabWidget*>(content)) {
        for (int i = 0; i < tabs->count(); ++i)
            tabs->widget(i)->installEventFilter(this);
        // Switching pages changes the tab widget's hint, so the area's geometry is recomputed.
        connect(tabs, &QTabWidget::currentChanged, this, [this] { updateGeometry(); });
    }
}

QSize FittingScrollArea::naturalSize() const {
    const QWidget* content = widget();
    if (!content)
        return {};
    const int f = 2 * frameWidth();
    return content->sizeHint().expandedTo(content->minimumSizeHint()) + QSize(f, f);
}

void FittingScrollArea::setLimit(const QSize& limit) {
    if (limit == limit_)
        return;
    limit_ = limit;
    updateGeometry();
}

bool FittingScrollArea::scrolls() const {
    const QSize natural = naturalSize();
    return natural.width() > limit_.width() || natural.height() > limit_.height();
}

// Example: contents of 800×900, a limit of 1000×700 and a bar of 16. The height is cut to 700, so
// the width grows to 816 to hold the vertical bar; 816 is not below 800, so the height stays at
// 700.
QSize FittingScrollArea::sizeHint() const {
    const QSize natural = naturalSize();
    QSize s = natural.boundedTo(limit_);
    // Cut contents need room for the scroll bar across them.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (s.height() < natural.height())
        s.setWidth(std::min(natural.width() + bar, limit_.width()));
    if (s.width() < natural.width())
        s.setHeight(std::min(natural.height() + bar, limit_.height()));
    return s;
}

QSize FittingScrollArea::minimumSizeHint() const {
    // Returning the hint as the minimum keeps the window's fixed-size layout from shrinking the
    // area below it.
    return sizeHint();
}

bool FittingScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

ScreenFit::ScreenFit(QMainWindow* window, FittingScrollArea* tabs)
    : QObject(window), window_(window), tabs_(tabs) {
    window->installEventFilter(this);
}

QRect ScreenFit::room() const {
    return area ? area() : placement::availableArea(window_);
}

void ScreenFit::fit() {
    // setLimit and keepInside can resize the window, which comes back here through the event
    // filter; the flag stops that re-entry.
    if (fitting_)
        return;
    fitting_ = true;
    const QRect r = room();
    const QSize allowed = r.size().shrunkBy(placement::frameOf(window_));
    // Everything but the tab area, as the window is laid out now.
    const QSize rest = window_->size() - tabs_->size();
    // Example: a room of 1366×728, less a frame of 16 across and 39 down, leaves 1350×689. A
    // 1200×900 window with a 1000×700 tab area has 200×200 of other controls, so the tabs may take
    // 1150×489, and never less than SmallestTabArea.
    tabs_->setLimit((allowed - rest).expandedTo(SmallestTabArea));
    placement::keepInside(window_, r);
    fitting_ = false;
}

void ScreenFit::centre() {
    const QRect r = room();
    const QSize frame = window_->size().grownBy(placement::frameOf(window_));
    window_->move(placement::centredOn(frame, r, r).topLeft());
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fit();
    return QObject::eventFilter(watched, event);
}
