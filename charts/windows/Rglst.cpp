#include "Rglst.h"

#include "ui_Rglst.h"

#include <QColor>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextOption>

TRgList::TRgList(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TRgList>()) {
    ui->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont font = ui->MemoLst->font();
    font.setStyleHint(QFont::TypeWriter); // Courier New is rare outside Windows
    // The columns line up only in a fixed-pitch face; take the system's when the match is not.
    if (!QFontInfo(font).fixedPitch())
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui->MemoLst->setFont(font);
    ui->MemoLst->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    resize(640, 420); // room for some forty lines; the height is the user's to change
    // What the check found in the archive, read before its samples: a few lines above them,
    // scrolled when there are more.
    findings_ = new QPlainTextEdit(this);
    findings_->setObjectName(QStringLiteral("ArchiveFindings"));
    findings_->setReadOnly(true);
    findings_->setFont(font);
    findings_->setLineWrapMode(QPlainTextEdit::NoWrap);
    findings_->setMaximumHeight(QFontMetrics(font).lineSpacing() * 5 + 12);
    findings_->hide();
    ui->RgListLayout->insertWidget(0, findings_);
}

void TRgList::setFindings(const QStringList& lines) {
    findings_->setPlainText(lines.join(QLatin1Char('\n')));
    findings_->setVisible(!lines.isEmpty());
}

QString TRgList::findings() const {
    return findings_->toPlainText();
}

TRgList::~TRgList() = default;

void TRgList::setLines(const QStringList& lines) {
    ui->MemoLst->setPlainText(lines.join(QLatin1Char('\n')));
    showMark();
}

void TRgList::markLine(int line) {
    if (line == mark_ && (line < 0 || markedLine() == line))
        return; // a marker drag asks for the same line at every step
    mark_ = line;
    showMark();
}

int TRgList::markedLine() const {
    const auto marks = ui->MemoLst->extraSelections();
    return marks.isEmpty() ? -1 : marks.first().cursor.blockNumber();
}

void TRgList::showMark() {
    QTextEdit* memo = ui->MemoLst;
    const QTextBlock block = mark_ >= 0 ? memo->document()->findBlockByNumber(mark_) : QTextBlock();
    if (!block.isValid()) {
        memo->setExtraSelections({});
        return;
    }
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(block);
    mark.format.setBackground(QColor(255, 220, 220)); // the red marker's line, lightly
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    memo->setExtraSelections({mark});
    memo->setTextCursor(mark.cursor);
    memo->ensureCursorVisible();
}

QString TRgList::text() const {
    return ui->MemoLst->toPlainText();
}

void TRgList::clear() {
    stale_ = false;
    ui->MemoLst->clear();
}

void TRgList::setSource(std::function<QStringList()> source) {
    source_ = std::move(source);
}

void TRgList::refill() {
    stale_ = true;
    if (isVisible() && source_) {
        stale_ = false;
        setLines(source_());
    }
}

void TRgList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_ && source_) {
        stale_ = false;
        setLines(source_());
    } else {
        showMark(); // scrolled to now that the window has its size
    }
}
