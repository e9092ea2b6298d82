// The port selector keeps its width whatever the port paths: a long path is shortened in the
// middle where it is shown, and read whole in the tooltip and the open list.
#pragma once

#include <QObject>

class QComboBox;

class PortSelectorLook : public QObject {
    Q_OBJECT
public:
    // Characters the selector has room for.
    static constexpr int Width = 18;

    // Applies itself to `box`, which owns it.
    explicit PortSelectorLook(QComboBox* box);

    // What the closed selector shows of its current item.
    QString shownText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateToolTip();

    QComboBox* box_;
    QString hint_;
};
