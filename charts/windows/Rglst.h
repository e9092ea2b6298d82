// The block list window: the samples of the archive block under the chart's red marker.
#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TRgList;
}

class QPlainTextEdit;

class TRgList : public QWidget {
    Q_OBJECT
public:
    explicit TRgList(QWidget* parent = nullptr);
    ~TRgList() override;

    // Replaces the listing; every line is centred.
    void setLines(const QStringList& lines);
    QString text() const;
    // No listing: the source has none either (an archive without samples).
    void clear();

    // Where the listing comes from. A block of a hundred thousand samples takes longer to
    // format than the chart takes to reset, so the listing is built only where it is seen:
    // at once while the window is visible, else when it is next shown.
    void setSource(std::function<QStringList()> source);
    // The source has another listing: refills the window now, or when it is next shown.
    void refill();
    // True while the shown listing is older than the source's.
    bool stale() const { return stale_; }

    // The archive check's findings, a line each, above the listing; hidden when there are none.
    void setFindings(const QStringList& lines);
    QString findings() const;

    // Marks line `line` of the listing (counted from 0) and scrolls it into sight; -1 marks
    // none. The mark stays for the listing the window shows next.
    void markLine(int line);
    // The marked line of the shown listing, -1 when none.
    int markedLine() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TRgList> ui;
    std::function<QStringList()> source_;
    void showMark();

    QPlainTextEdit* findings_ = nullptr;
    bool stale_ = false;
    int mark_ = -1;
};
