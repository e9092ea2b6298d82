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

    void BitBtn1Click();

    // Poll timer control of the main window; empty until live monitoring is wired.
    std::function<void()> startPolling;
    std::function<void()> stopPolling;

private:
    std::unique_ptr<Ui::TSim> ui;
};

extern TSim* Sim;
