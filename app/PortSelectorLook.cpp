#include "PortSelectorLook.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {

// QComboBox's own style option, which it keeps to itself and its subclasses.
struct StyleOptionOf : QComboBox {
    using QComboBox::initStyleOption;
};

QStyleOptionComboBox styleOption(const QComboBox* box) {
    QStyleOptionComboBox option;
    (box->*(&StyleOptionOf::initStyleOption))(&option);
    return option;
}

QRect textRect(const QComboBox* box, const QStyleOptionComboBox& option) {
    return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                        box);
}

} // namespace

PortSelectorLook::PortSelectorLook(QComboBox* box)
    : QObject(box), box_(box), hint_(box->toolTip()) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(Width);
    // The open list may be wider than the selector and shows whole paths.
    box->view()->setTextElideMode(Qt::ElideMiddle);
    box->installEventFilter(this);
    connect(box, &QComboBox::currentIndexChanged, this, &PortSelectorLook::updateToolTip);
    updateToolTip();
}

QString PortSelectorLook::shownText() const {
    const QStyleOptionComboBox option = styleOption(box_);
    // "Com3  /dev/serial/by-id/…-if00-port0": the port number and the end of the path matter.
    return box_->fontMetrics().elidedText(option.currentText, Qt::ElideMiddle,
                                          textRect(box_, option).width() - 4);
}

void PortSelectorLook::updateToolTip() {
    const QString current = box_->currentText();
    box_->setToolTip(current.isEmpty() ? hint_ : hint_ + QLatin1Char('\n') + current);
}

bool PortSelectorLook::eventFilter(QObject* watched, QEvent* event) {
    if (watched != box_ || event->type() != QEvent::Paint || box_->isEditable())
        return QObject::eventFilter(watched, event);
    // As QComboBox paints itself, with the text shortened to the room it has.
    QStylePainter painter(box_);
    painter.setPen(box_->palette().color(QPalette::Text));
    QStyleOptionComboBox option = styleOption(box_);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    return true;
}
