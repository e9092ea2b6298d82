// The settings tabs of the main window bound to the edited parameter image: one protocol
// for every numeric edit field, one dispatcher for every combo box, both keyed by the
// control's object name, and the display groups through which the instrument object shows
// the image.
#pragma once

#include "Rg45p.h"
#include "pages/Pages.h"

#include <QObject>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

struct AppObjects;
struct ImageField;
class Dialogs;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QLocale;
class QWidget;
class StatusLog;
namespace Ui {
class TRgForm;
}

// A numeric edit field. Scale and limits are those of RgDevice::setFieldValue, which every
// store goes through; the row adds what only the window knows.
struct EditFieldRow {
    const char* name;
    int code;           // field code the text is stored to
    const char* format; // edit format a rejected text is restored with
    int maxLength;      // 0: no limit
};

// A combo box: the item index (Medt and mArc: index + 1) goes to field `code`.
struct ComboFieldRow {
    const char* name;
    int code;
};

class ParamEditor : public QObject {
    Q_OBJECT
public:
    static constexpr const char* BadNumberText = "Неверный формат числа";
    static constexpr uint16_t OutputCurrentRegister = 14;

    // Wires every control of the tables found in `window` and takes over the instrument
    // object's display callbacks.
    ParamEditor(Ui::TRgForm& ui, QWidget* window, AppObjects& objects, Dialogs& dialogs,
                StatusLog& status);
    ~ParamEditor() override;

    static std::span<const EditFieldRow> editFields();
    static std::span<const ComboFieldRow> comboFields();
    static const EditFieldRow* findEditField(QStringView name);
    // Field code of a combo by name, relay combos (r<R>Ch<C>, r<R>ChA) included; -1 for a
    // name that is in no table.
    static int comboFieldCode(QStringView name);
    // The control of the window that shows and edits `field`; nullptr for one no tab shows
    // (the version). Of two controls for one field, the one the tab shows now.
    QWidget* controlOf(const ImageField& field) const;
    // The number in a field's text after the separators were unified; empty when the text
    // is no finite number a float can hold.
    static std::optional<float> parseNumber(const QString& text, const QLocale& locale);

    // Handlers of the edit fields, the combo boxes, the check box and the scroll bar.
    void InRlinEnter(QLineEdit* sender);
    void InRlinExit(QLineEdit* sender);
    // True when the key was the Enter key (the text is then accepted); other keys pass.
    bool InRlinKeyDown(QLineEdit* sender, int key);
    void r1Ch1Change(QComboBox* sender);
    void CoolJunkClick(QCheckBox* sender);
    void cBarChange();

    // The instrument object's view.
    void showGroup(DisplayGroup group, bool fullRefresh);
    void outputCurrentStored(uint16_t microamps);

    // The fourth threshold device and relay, shown while such an instrument is connected.
    void showFourChannelControls(bool visible);
    // The fixed-current panel: visible while the archive is stopped and the fixed-current
    // mode is on.
    void showFixedCurrentPanel();

    // Archive process as last set or read (0 stopped, 1 running, 2 paused for a write) and
    // the instrument's factory number; both are kept by the instrument commands. Unset,
    // they read as 0.
    std::function<uint8_t()> archiveState;
    std::function<uint32_t()> instrumentNumber;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct EditState {
        QLineEdit* field = nullptr;
        int code = -1;
        QString format;
        float remembered = 0;
    };

    void accept(QLineEdit* sender);
    QString editFormat(const EditFieldRow& row) const;
    uint8_t currentArchiveState() const;

    Ui::TRgForm& ui;
    QWidget* window_;
    AppObjects& objects_;
    RgDevice& device_;
    Dialogs& dialogs_;
    StatusLog& status_;
    EditState state_;
    bool accepting_ = false;

    ArchivePage archivePage_;
    MeasurementPage measurementPage_;
    SetpointPage setpointPage_;
    RegulatorPage regulatorPage_;
    OutputPage outputPage_;
    InterfacePage interfacePage_;
};
