#include "Rgabout.h"

#include "ui_Rgabout.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>

namespace {

bool isEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// A recorder's trace on chart paper; drawn here so the program carries no image files.
QPixmap aboutPicture() {
    QPixmap picture(96, 96);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setPen(QPen(QColor(200, 215, 235), 1));
    for (int x = 8; x < 96; x += 16)
        p.drawLine(x, 4, x, 91);
    for (int y = 12; y < 96; y += 16)
        p.drawLine(4, y, 91, y);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 70, 160), 2));
    const QPointF trace[] = {{4, 70},  {18, 66}, {30, 40}, {42, 46},
                             {54, 24}, {66, 30}, {78, 20}, {91, 22}};
    p.drawPolyline(trace, int(std::size(trace)));
    p.setPen(QPen(Qt::darkGray, 1));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    return picture;
}

} // namespace

TPAbout::TPAbout(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TPAbout>()) {
    ui->setupUi(this);
    // A secondary window never keeps the program alive on its own.
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(ui->AboutOK, &QPushButton::clicked, this, &TPAbout::AboutOKClick);

    // Local to the box: the gesture means nothing anywhere else.
    passwordKey_ = new QShortcut(QKeySequence(QString::fromLatin1(PasswordKeys)), this);
    passwordKey_->setObjectName(QStringLiteral("PasswordKey"));
    passwordKey_->setContext(Qt::WindowShortcut);
    passwordKey_->setAutoRepeat(false);
    passwordKey_->setEnabled(false);
    connect(passwordKey_, &QShortcut::activated, this,
            [this] { ApplicationEvents1Message(PasswordKeyId); });

    ui->PswEdit->installEventFilter(this);
    FormCreate();
}

TPAbout::~TPAbout() = default;

void TPAbout::FormCreate() {
    ui->ImageAboutMir->setPixmap(aboutPicture());
    ui->ImageAboutMir->setVisible(QGuiApplication::applicationDisplayName() !=
                                  QLatin1String("Helios"));
}

void TPAbout::FormActivate() {
    ui->VersionAbout->setText(QString::fromLatin1(VersionText));
    // The program's own version, beside the firmware's it was made for, as --version prints
    // it; start-up sets it, so a new commit rebuilds the entry point and nothing else.
    ui->ProgramVersion->setText(QStringLiteral("tars45-config ") +
                                QCoreApplication::applicationVersion());
    passwordKey_->setEnabled(true);
}

bool TPAbout::passwordKeyRegistered() const {
    return passwordKey_->isEnabled();
}

void TPAbout::ApplicationEvents1Message(int hotKeyId) {
    if (hotKeyId != PasswordKeyId || !passwordKeyRegistered())
        return;
    ui->ImageAbout->hide();
    ui->PswEdit->clear();
    ui->PswBox->show();
    ui->PswEdit->setFocus(Qt::ShortcutFocusReason);
}

void TPAbout::PswEditKeyDown(int key) {
    if (!isEnter(key))
        return;
    const bool right = ui->PswEdit->text() == QLatin1String(ServicePassword);
    if (showServicePanel)
        showServicePanel(right);
    closeBox();
}

void TPAbout::FormKeyDown(int key) {
    if (isEnter(key) || key == Qt::Key_Escape)
        closeBox();
}

void TPAbout::AboutOKClick() {
    closeBox();
}

void TPAbout::restorePanels() {
    ui->ImageAbout->show();
    ui->PswBox->hide();
    // The typed password does not wait in a hidden field for the next opening.
    ui->PswEdit->clear();
    passwordKey_->setEnabled(false);
}

void TPAbout::closeBox() {
    restorePanels();
    close();
}

bool TPAbout::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(e);
}

void TPAbout::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Shown is as good as activated: a window manager may keep the focus elsewhere.
    FormActivate();
}

void TPAbout::hideEvent(QHideEvent* e) {
    // Closed by the title bar's button too: the box opens next time as it first did. A
    // spontaneous hide (minimised) is no closing.
    if (!e->spontaneous())
        restorePanels();
    QDialog::hideEvent(e);
}

void TPAbout::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (isEnter(key) || key == Qt::Key_Escape) {
        FormKeyDown(key);
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TPAbout::eventFilter(QObject* watched, QEvent* e) {
    if (watched == ui->PswEdit && e->type() == QEvent::KeyPress) {
        // Enter is the password's own; it must not reach the box's default button as well.
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (isEnter(key)) {
            PswEditKeyDown(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}
