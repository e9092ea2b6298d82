// The archive chart on screen. It draws through ChartRenderer and keeps the plotted picture
// (axes, grid, marks, data line) in a pixmap, so that moving a marker or the selection
// rectangle repaints only those over it. The window owns the view state: it sets the scene
// after every change and receives the mouse, wheel and size events as signals.
#pragma once

#include "ChartRenderer.h"

#include <QPixmap>
#include <QWidget>

class ChartWidget : public QWidget {
    Q_OBJECT

public:
    explicit ChartWidget(QWidget* parent = nullptr);

    // The data to plot (nullptr: nothing); call again after the data is reset.
    void setData(const ChartData* data);
    const ChartData* data() const { return data_; }
    void setScene(const ChartScene& scene);
    const ChartScene& scene() const { return scene_; }

    // The whole chart into any paint device: printing and exports use this.
    void render(QPainter& painter, const QRect& rect);

    // The plot area in widget coordinates, and the conversions of a widget position into a
    // sample index and a percent value (unclipped floats).
    QRect plotRect() const;
    float sampleAt(double x) const;
    float percentAt(double y) const;

    // The time labels under the plot as last drawn.
    const std::vector<ChartRenderer::TimeLabel>& timeLabels() const {
        return renderer_.timeLabels();
    }

    // Times the plotted picture was drawn afresh (not taken from the cache).
    int baseRenders() const { return baseRenders_; }

    // While a worker fills the buffer the data points into, the widget draws an empty plot
    // with `text` over it instead of the data, and forgets the picture it had.
    void setDataHeld(bool held, const QString& text = {});
    bool dataHeld() const { return held_; }
    // Paints and renders that read the data (the plotted picture or a print of it).
    int dataReads() const { return dataReads_; }

signals:
    // Positions already converted: x a sample index, y a percent value.
    void chartMouseMoved(float x, float y, Qt::MouseButtons buttons,
                         Qt::KeyboardModifiers modifiers);
    void chartMouseReleased(float x, float y, Qt::MouseButton button,
                            Qt::KeyboardModifiers modifiers);
    void chartWheel(int delta, Qt::KeyboardModifiers modifiers);
    void chartResized(int width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The data to draw from now: nothing while it is held.
    const ChartData& source();
    bool baseSceneDiffers(const ChartScene& a, const ChartScene& b) const;

    const ChartData* data_ = nullptr;
    ChartData empty_;
    ChartScene scene_;
    ChartRenderer renderer_;
    QPixmap base_;
    bool baseValid_ = false;
    int baseRenders_ = 0;
    bool held_ = false;
    QString heldText_;
    int dataReads_ = 0;
};
