/*
 * Shows the chart on screen. The data-dependent picture from ChartRenderer::renderBase is cached
 * in a pixmap, and the overlay from renderOverlay is painted over it on every paint. setData,
 * setDataHeld, a resize and any setScene that changes a field listed in baseSceneDiffers mark the
 * cache stale; the next paintEvent redraws it. Mouse positions are turned into sample and percent
 * values through the renderer's own layout and emitted as signals.
 */
#include "ChartWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Chart"));
    // Every paint covers the whole widget with the cached pixmap, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    scene_.empty = true;
    // Tall enough for the title, the time labels and a plot to read, and no taller: a larger
    // minimum crowds the rows of the window's smallest size onto each other.
    const QRect tall(0, 0, 320, 1000);
    // The space the layout takes around the plot is measured on an empty scene in a tall
    // rectangle. The minimum height leaves 48 pixels of plot on top of that.
    const int around = tall.height() - ChartRenderer::layout(tall, scene_).plot.height();
    setMinimumSize(320, around + 48);
}

void ChartWidget::setData(const ChartData* data) {
    data_ = data;
    // The cached picture was made from the old data and is redrawn on the next paint.
    baseValid_ = false;
    update();
}

bool ChartWidget::baseSceneDiffers(const ChartScene& a, const ChartScene& b) const {
    // Only these fields reach the cached picture; any other field, such as the markers, is drawn
    // by the overlay. A field that changes the base but is missing here leaves the cache showing
    // the old picture.
    return a.viewStart != b.viewStart || a.viewEnd != b.viewEnd || a.percentMin != b.percentMin ||
           a.percentMax != b.percentMax || a.percentLow != b.percentLow ||
           a.percentHigh != b.percentHigh || a.valueLow != b.valueLow ||
           a.valueHigh != b.valueHigh || a.valueTitle != b.valueTitle ||
           a.leftMarginPercent != b.leftMarginPercent || a.seconds != b.seconds ||
           a.showParameterMarks != b.showParameterMarks || a.showGapMarks != b.showGapMarks ||
           a.antialiased != b.antialiased || a.empty != b.empty || a.setpoints != b.setpoints ||
           a.clockBackMarks != b.clockBackMarks || a.tints != b.tints;
}

void ChartWidget::setScene(const ChartScene& scene) {
    if (baseSceneDiffers(scene, scene_))
        baseValid_ = false;
    scene_ = scene;
    update();
}

void ChartWidget::setDataHeld(bool held, const QString& text) {
    held_ = held;
    heldText_ = text;
    // The picture of the old data is dropped with it: after the hold the data is new.
    baseValid_ = false;
    // A hold frees the pixmap at once; a release only marks it stale.
    if (held)
        base_ = QPixmap();
    update();
}

const ChartData& ChartWidget::source() {
    // Reads are counted only when the real data is returned.
    if (held_ || !data_)
        return empty_;
    ++dataReads_;
    return *data_;
}

void ChartWidget::render(QPainter& painter, const QRect& rect) {
    // Exports draw the whole chart in one pass, from the empty data while the data is held.
    renderer_.render(painter, rect, source(), scene_);
}

QRect ChartWidget::plotRect() const {
    return ChartRenderer::layout(rect(), scene_).plot;
}

float ChartWidget::sampleAt(double x) const {
    const QRect p = plotRect();
    // The mapping is linear from the plot's first column (viewStart) to its last, left + width - 1
    // (viewEnd). With a view of 0..100, left 50 and width 201, x = 150 gives 50.
    const double span = double(scene_.viewEnd) - scene_.viewStart;
    return static_cast<float>(scene_.viewStart +
                              (x - p.left()) * span / std::max(1, p.width() - 1));
}

float ChartWidget::percentAt(double y) const {
    const QRect p = plotRect();
    // The mapping runs upside down: the top row maps to percentHigh and the bottom row to
    // percentLow. A one-pixel plot divides by 1, not 0.
    const double span = double(scene_.percentHigh) - scene_.percentLow;
    return static_cast<float>(scene_.percentHigh -
                              (y - p.top()) * span / std::max(1, p.height() - 1));
}

void ChartWidget::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // The picture is redrawn when stale, or when the size in device pixels or the pixel ratio has
    // changed. For example, 400 x 300 at ratio 1.5 needs a 600 x 450 pixmap.
    if (!baseValid_ || base_.size() != pixels || base_.devicePixelRatio() != dpr) {
        // The pixmap is reallocated only when its size changes; otherwise it is drawn over.
        if (base_.size() != pixels)
            base_ = QPixmap(pixels);
        base_.setDevicePixelRatio(dpr);
        QPainter bp(&base_);
        if (held_) {
            // While held, an empty scene is drawn with the hold text centred in place of the data.
            ChartScene blank = scene_;
            blank.empty = true;
            renderer_.renderBase(bp, rect(), empty_, blank);
            bp.drawText(rect(), Qt::AlignCenter, heldText_);
        } else {
            renderer_.renderBase(bp, rect(), source(), scene_);
        }
        baseValid_ = true;
        ++baseRenders_;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, base_);
    if (!held_) // the markers and the selection belong to the data
        renderer_.renderOverlay(p, rect(), scene_);
}

void ChartWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    emit chartMouseMoved(sampleAt(at.x()), percentAt(at.y()), event->buttons(), event->modifiers());
}

void ChartWidget::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    // A press is emitted as a move carrying the pressed buttons, so the window handles it through
    // chartMouseMoved.
    mouseMoveEvent(event);
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    // button() is the button released; on release, buttons() no longer contains it.
    emit chartMouseReleased(sampleAt(at.x()), percentAt(at.y()), event->button(),
                            event->modifiers());
}

void ChartWidget::wheelEvent(QWheelEvent* event) {
    // The event is accepted so the wheel does not reach a parent; only the vertical delta is
    // passed on.
    event->accept();
    emit chartWheel(event->angleDelta().y(), event->modifiers());
}

void ChartWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The cached picture does not fit the new size, and the new width is emitted.
    baseValid_ = false;
    emit chartResized(width());
}
