/*
 * Binds the parameter form to the device image. Line edits named in EditFields, and combos named
 * in ComboFields or by the relay rule, are found by object name; edits get an event filter and
 * combos an activation handler, and each accepted change goes to the device through setFieldValue,
 * setChoice or setFlag. The device calls back through showGroup and outputCurrentStored, which the
 * constructor installs and the destructor clears; showGroup hands each display group to its page
 * object. For an edit, focus-in records its code, format and value. Focus-out or Enter then parses
 * the text, storing it or restoring the remembered value after a message.
 */
#include "ParamEditor.h"

#include "AppObjects.h"
#include "Dialogs.h"
#include "ImageFields.h"
#include "ImageTexts.h"
#include "StatusLog.h"
#include "ui_RgForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <cmath>
#include <limits>

namespace {

// Each row holds the object name, field code, display format and maximum length, where 0 leaves
// Qt's default limit. Channels 2 to 5 step their codes by 2 from the first.
constexpr EditFieldRow EditFields[] = {
    {"InRlin", Field::InRlin, "0.00", 6}, {"Dplo", Field::Dplo, "0.0", 6},
    {"Dphi", Field::Dphi, "0.0", 6},      {"Iolo", Field::Iolo, "0.0", 0},
    {"Iohi", Field::Iohi, "0.0", 0},      {"sCh1", Field::sCh1, "0.0", 6},
    {"sCh2", Field::sCh1 + 2, "0.0", 6},  {"sCh3", Field::sCh1 + 4, "0.0", 6},
    {"sCh4", Field::sCh1 + 6, "0.0", 6},  {"sCh5", Field::sCh1 + 8, "0.0", 6},
    {"gCh1", Field::gCh1, "0.0", 6},      {"gCh2", Field::gCh1 + 2, "0.0", 6},
    {"gCh3", Field::gCh1 + 4, "0.0", 6},  {"gCh4", Field::gCh1 + 6, "0.0", 6},
    {"gCh5", Field::gCh1 + 8, "0.0", 6},  {"sPus", Field::sPus, "0.0", 6},
    {"sPln", Field::sPln, "0.000", 8},    {"sPit", Field::sPit, "0", 6},
    {"sPdf", Field::sPdf, "0", 6},        {"sPim", Field::sPim, "0", 6},
    {"sPtm", Field::sPtm, "0", 6},        {"sPsn", Field::sPsn, "0.0", 6},
    {"sPmx", Field::sPmx, "0", 6},        {"aVlm", Field::aVlm, "0", 0},
    {"cVlm", Field::cVlm, "0", 6},
};

// Relay combos (r<R>Ch<C>, r<R>ChA) follow a naming rule instead of rows of their own.
constexpr ComboFieldRow ComboFields[] = {
    {"SelMd", Field::SelMd}, {"SelSh", Field::SelSh}, {"Uf", Field::Uf},     {"IndH", Field::IndH},
    {"sRng", Field::sRng},   {"Medt", Field::Medt},   {"UniN", Field::UniN}, {"ArDt", Field::ArDt},
    {"ArSX", Field::ArSX},   {"ArSY", Field::ArSY},   {"mArc", Field::mArc}, {"mUSB", Field::mUSB},
    {"IndB", Field::IndB},   {"sPdv", Field::sPdv},   {"sPou", Field::sPou}, {"sPou4", Field::sPou},
    {"OutLm", Field::OutLm}, {"MSqrt", Field::MSqrt}, {"AnMd", Field::AnMd},
};

int relayFieldCode(QStringView name) {
    // "r" relay 1..5 "Ch" column 1..5 or "A" (sensor break, column 6)
    if (name.size() != 5 || name[0] != u'r' || name.mid(2, 2) != u"Ch")
        return -1;
    const int relay = name[1].unicode() - u'0';
    const QChar c = name[4];
    const int column = c == u'A' ? 6 : c.unicode() - u'0';
    if (relay < 1 || relay > 5 || column < 1 || column > 6)
        return -1;
    return Field::relay(relay, column);
}

// Focus that comes and goes with the window's activation (another application, a message
// box, a popup) is no move between the form's fields.
bool fieldChange(const QFocusEvent* e) {
    return e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
}

} // namespace

std::span<const EditFieldRow> ParamEditor::editFields() {
    return EditFields;
}

std::span<const ComboFieldRow> ParamEditor::comboFields() {
    return ComboFields;
}

const EditFieldRow* ParamEditor::findEditField(QStringView name) {
    for (const EditFieldRow& row : EditFields)
        if (name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

int ParamEditor::comboFieldCode(QStringView name) {
    // The table is checked before the relay rule. "sPou" and "sPou4" share one code, so two combos
    // can edit one field, and controlOf picks the visible one.
    for (const ComboFieldRow& row : ComboFields)
        if (name == QLatin1String(row.name))
            return row.code;
    return relayFieldCode(name);
}

QWidget* ParamEditor::controlOf(const ImageField& field) const {
    // The controls outside the tables, each bound by its own page.
    switch (field.offset) {
    case Field::CoolJunk:
        return ui.CoolJunk;
    case Field::DevAdr:
        return ui.DevAdr;
    case Field::DevSpd:
        return ui.DevSpd;
    default:
        break;
    }
    // Edits match by row code, combos by the field's offset; any other display kind finds nothing.
    std::vector<QWidget*> found;
    if (field.show == FieldShow::Number || field.show == FieldShow::Integer) {
        for (QLineEdit* edit : window_->findChildren<QLineEdit*>())
            if (const EditFieldRow* row = findEditField(edit->objectName());
                row && row->code == field.code)
                found.push_back(edit);
    } else if (field.show == FieldShow::Choice) {
        for (QComboBox* combo : window_->findChildren<QComboBox*>())
            if (comboFieldCode(combo->objectName()) == field.offset)
                found.push_back(combo);
    }
    // A visible control wins; otherwise the first match, or nullptr when nothing matched.
    for (QWidget* w : found)
        if (!w->isHidden())
            return w;
    return found.empty() ? nullptr : found.front();
}

std::optional<float> ParamEditor::parseNumber(const QString& text, const QLocale& locale) {
    QLocale strict = locale;
    // Group separators are rejected, so "1,234.5" in an English locale fails instead of being read
    // as 1234.5.
    strict.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = strict.toDouble(text, &ok);
    // Rejects NaN, infinities and magnitudes beyond float, so 1e39 fails instead of becoming
    // infinity when narrowed.
    if (!ok || !std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(value);
}

ParamEditor::ParamEditor(Ui::TRgForm& ui, QWidget* window, AppObjects& objects, Dialogs& dialogs,
                         StatusLog& status)
    : ui(ui), window_(window), objects_(objects), device_(objects.device), dialogs_(dialogs),
      status_(status), archivePage_(ui, window, device_), measurementPage_(ui, device_),
      setpointPage_(ui, window, device_), regulatorPage_(ui, device_), outputPage_(ui, device_),
      interfacePage_(ui, device_) {
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        const EditFieldRow* row = findEditField(edit->objectName());
        if (!row)
            continue;
        // A row length of 0 gets 32767, Qt's default maximum.
        edit->setMaxLength(row->maxLength > 0 ? row->maxLength : 32767);
        edit->installEventFilter(this);
    }
    for (QComboBox* combo : window->findChildren<QComboBox*>()) {
        if (comboFieldCode(combo->objectName()) < 0)
            continue;
        // Only the user's choices: a refresh that shows an index must not store it again.
        connect(combo, &QComboBox::activated, this, [this, combo] { r1Ch1Change(combo); });
    }
    connect(ui.CoolJunk, &QCheckBox::clicked, this, [this] { CoolJunkClick(this->ui.CoolJunk); });
    // The display sets the position with signals blocked, so this sees the user's moves.
    connect(ui.cBar, &QScrollBar::valueChanged, this, &ParamEditor::cBarChange);

    // Cleared in the destructor, so the device never calls into a destroyed editor.
    device_.showGroup = [this](DisplayGroup group, bool full) { showGroup(group, full); };
    device_.outputCurrentStored = [this](uint16_t microamps) { outputCurrentStored(microamps); };
}

ParamEditor::~ParamEditor() {
    device_.showGroup = nullptr;
    device_.outputCurrentStored = nullptr;
}

// ---------------------------------------------------------------------------------------
// Numeric fields

QString ParamEditor::editFormat(const EditFieldRow& row) const {
    QString format = QLatin1String(row.format ? row.format : "0.0");
    // From generation 4 the current limits are shown as integers. Setpoints use the device divisor
    // in conventional units and 10 otherwise, and a divisor of 1 also gives integers.
    if (device_.generation >= 4 && (row.code == Field::Iolo || row.code == Field::Iohi))
        return QStringLiteral("0");
    if (Field::isSetpoint(row.code)) {
        const int divisor = device_.conventionalSetpoints() ? device_.setpointDivisor : 10;
        if (divisor == 1)
            return QStringLiteral("0");
    }
    return format;
}

void ParamEditor::InRlinEnter(QLineEdit* sender) {
    const EditFieldRow* row = sender ? findEditField(sender->objectName()) : nullptr;
    if (!row)
        return;
    // Records which field was entered, so accept() can tell a stale state from the current one.
    state_.field = sender;
    state_.code = row->code;
    state_.format = editFormat(*row);
    // Used to restore the text when a later entry is rejected.
    state_.remembered = device_.getFieldValue(row->code);
    sender->selectAll();
}

void ParamEditor::InRlinExit(QLineEdit* sender) {
    accept(sender);
}

bool ParamEditor::InRlinKeyDown(QLineEdit* sender, int key) {
    // Only Return and Enter accept; any other key reports false and does nothing here.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    accept(sender);
    return true;
}

void ParamEditor::accept(QLineEdit* sender) {
    // The message box of a rejected text takes the focus away from the field; that is no
    // second acceptance.
    if (accepting_ || !sender || !findEditField(sender->objectName()))
        return;
    const QScopedValueRollback<bool> guard(accepting_, true);
    // The state belongs to the field last entered; a field accepted without having been
    // entered takes its own.
    if (state_.field != sender)
        InRlinEnter(sender);

    const QLocale locale;
    QString text = sender->text();
    // In a ',' locale "12.5" becomes "12,5", and in a '.' locale the other way round; the result
    // is shown back in the field.
    if (locale.decimalPoint() == QLatin1String(","))
        text.replace(QLatin1Char('.'), QLatin1Char(','));
    else
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    sender->setText(text);

    const std::optional<float> value = parseNumber(text, locale);
    if (!value) {
        dialogs_.message(window_, QString::fromUtf8(BadNumberText));
        // Restores the last accepted value in the field's format, leaving the device untouched.
        sender->setText(formatFloat(state_.remembered, state_.format));
        return;
    }
    // A later bad entry in the same field restores this value.
    state_.remembered = *value;
    // The refresh that follows shows the stored, clamped value.
    device_.setFieldValue(state_.code, *value);
}

bool ParamEditor::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn:
        if (!fieldChange(static_cast<QFocusEvent*>(event)))
            return false;
        // The field's own focus handling first, since it may place the caret; then the
        // whole text is selected for overtyping.
        edit->event(event);
        InRlinEnter(edit);
        return true;
    case QEvent::FocusOut:
        if (fieldChange(static_cast<QFocusEvent*>(event)))
            InRlinExit(edit);
        return false;
    case QEvent::KeyPress:
        // Returns false, so the edit still receives the key, Enter included.
        InRlinKeyDown(edit, static_cast<QKeyEvent*>(event)->key());
        return false;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Combos, check box, scroll bar

void ParamEditor::r1Ch1Change(QComboBox* sender) {
    const int code = sender ? comboFieldCode(sender->objectName()) : -1;
    if (code < 0)
        return;
    // Stores the index of the chosen item as the field's choice.
    device_.setChoice(code, sender->currentIndex());
}

void ParamEditor::CoolJunkClick(QCheckBox* sender) {
    if (sender && sender->objectName() == QLatin1String("CoolJunk"))
        device_.setFlag(Field::CoolJunk, sender->isChecked());
}

void ParamEditor::cBarChange() {
    // Keeps the low 16 bits, so positions 0..65535 pass unchanged.
    const int position = ui.cBar->value() & 0xFFFF;
    ui.cVlm->setText(QString::number(position));
    device_.setFieldValue(Field::cVlm, static_cast<float>(position));
}

void ParamEditor::outputCurrentStored(uint16_t microamps) {
    outputPage_.showCurrent(microamps);
    // Sent at once, not with the next write of the image; the reply is not examined.
    objects_.modbus.MbWriteZad(objects_.DeviceAddress, OutputCurrentRegister, microamps,
                               MbLogSent | MbLogReply);
}

// ---------------------------------------------------------------------------------------
// Display groups

uint8_t ParamEditor::currentArchiveState() const {
    // The hook is optional; without it the state is 0. The instrumentNumber hook in showGroup
    // works the same way.
    return archiveState ? archiveState() : 0;
}

void ParamEditor::showGroup(DisplayGroup group, bool fullRefresh) {
    switch (group) {
    case DisplayGroup::Archive:
        archivePage_.show();
        break;
    case DisplayGroup::Measurement:
        measurementPage_.showMeasurement(instrumentNumber ? instrumentNumber() : 0);
        break;
    case DisplayGroup::Range:
        measurementPage_.showRange();
        break;
    case DisplayGroup::Setpoint:
        setpointPage_.show();
        break;
    case DisplayGroup::Regulator:
        regulatorPage_.show();
        break;
    case DisplayGroup::CurrentOutput:
        outputPage_.show(fullRefresh, currentArchiveState());
        break;
    case DisplayGroup::Interface:
        interfacePage_.show();
        break;
    case DisplayGroup::Version:
        // The version text goes to panel 0 of the status bar instead of a page.
        status_.setPanel(0, device_.versionText());
        break;
    }
}

void ParamEditor::showFourChannelControls(bool visible) {
    // Passes the choice of shown or hidden straight to the setpoint page.
    setpointPage_.showFourChannel(visible);
}

void ParamEditor::showFixedCurrentPanel() {
    // The panel gets the current archive state from the optional hook.
    outputPage_.showPanel(currentArchiveState());
}
