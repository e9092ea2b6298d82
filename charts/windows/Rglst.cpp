#include "Rglst.h"

#include "ui_Rglst.h"

#include <QFontDatabase>
#include <QFontInfo>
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
}

TRgList::~TRgList() = default;

void TRgList::setLines(const QStringList& lines) {
    ui->MemoLst->setPlainText(lines.join(QLatin1Char('\n')));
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
    }
}
