// The measured-values window: the value that live monitoring reads from the instrument.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TSim;
}

class TSim : public QWidget {
    Q_OBJECT
public:
    explicit TSim(QWidget* parent = nullptr);
    ~TSim() override;

    void setMeasure(const QString& text);
    QString measure() const;
    // MeasureLine: where the value lies in the measuring range, 0..100.
    void setMeasureLine(int percent);
    int measureLine() const;

    void BitBtn1Click();

    // Poll timer control of the main window; empty until live monitoring is wired.
    std::function<void()> startPolling;
    std::function<void()> stopPolling;

private:
    std::unique_ptr<Ui::TSim> ui;
};

// The share of the range [low, high] that `value` reaches, in whole per cent clamped to
// 0..100; 0 when the range is empty, reversed or not a number.
int MeasureLinePercent(double value, double low, double high);
