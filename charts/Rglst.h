// The block list window: the samples of the archive block under the chart's red marker.
#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class TRgList;
}

class TRgList : public QWidget {
    Q_OBJECT
public:
    explicit TRgList(QWidget* parent = nullptr);
    ~TRgList() override;

    // Replaces the listing; every line is centred.
    void setLines(const QStringList& lines);
    QString text() const;

private:
    std::unique_ptr<Ui::TRgList> ui;
};

extern TRgList* RgList;
