/*
 * Shows a list of lines in one text view with a typewriter-style font and centred paragraphs;
 * setLines replaces the whole text and text() reads it back.
 */
#include "Rglst.h"

#include "ui_Rglst.h"

#include <QTextOption>

TRgList* RgList = nullptr;

TRgList::TRgList(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TRgList>()) {
    ui->setupUi(this);
    // Closing this window does not quit the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont font = ui->MemoLst->font();
    font.setStyleHint(QFont::TypeWriter); // Courier New is rare outside Windows
    ui->MemoLst->setFont(font);
    ui->MemoLst->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
}

TRgList::~TRgList() = default;

void TRgList::setLines(const QStringList& lines) {
    ui->MemoLst->setPlainText(lines.join(QLatin1Char('\n')));
}

QString TRgList::text() const {
    return ui->MemoLst->toPlainText();
}
