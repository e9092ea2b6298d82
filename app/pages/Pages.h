// The settings tabs as views of the edited image: each page shows its display groups and
// switches its own controls on and off by the image's contents.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class QComboBox;
class QLineEdit;
class QWidget;
class RgDevice;
namespace Ui {
class TRgForm;
}

namespace pages {

// A text only when it differs, so a refresh keeps the caret of an unchanged field.
void showText(QLineEdit* edit, const QString& text);
// An item index; one outside the list leaves the combo blank.
void showIndex(QComboBox* combo, int index);

} // namespace pages

// "Архив": the archive settings.
class ArchivePage {
public:
    ArchivePage(Ui::TRgForm& ui, QWidget* window, const RgDevice& device);
    void show();

private:
    Ui::TRgForm& ui;
    QWidget* window_;
    const RgDevice& device_;
};

// "Измерение": sensor, measuring range, conventional units and indication, plus the header
// labels above the tabs.
class MeasurementPage {
public:
    // Left edge of the output box while the conventional-unit box is shown beside it.
    static constexpr int OutputBoxShiftedLeft = 304;

    MeasurementPage(Ui::TRgForm& ui, const RgDevice& device);
    void showMeasurement(uint32_t instrumentNumber);
    void showRange();

private:
    Ui::TRgForm& ui;
    const RgDevice& device_;
};

// "Уставки": setpoints, hysteresis and the relay matrix.
class SetpointPage {
public:
    SetpointPage(Ui::TRgForm& ui, QWidget* window, const RgDevice& device);
    void show();
    void showFourChannel(bool visible);

private:
    struct RelayCombo {
        QComboBox* combo;
        int code;
    };

    Ui::TRgForm& ui;
    const RgDevice& device_;
    std::vector<RelayCombo> relays_;
    std::vector<QWidget*> fourthChannel_;
};

// "Регулятор": the regulator's parameters; the tab itself appears for instruments that
// have a regulator.
class RegulatorPage {
public:
    RegulatorPage(Ui::TRgForm& ui, const RgDevice& device);
    void show();

private:
    Ui::TRgForm& ui;
    const RgDevice& device_;
};

// "Токовый выход": output range, root extraction, the fixed-current mode and its panel.
class OutputPage {
public:
    OutputPage(Ui::TRgForm& ui, const RgDevice& device);
    // On a full refresh the fixed-current panel follows the archive state as well.
    void show(bool fullRefresh, uint8_t archiveState);
    void showPanel(uint8_t archiveState);
    // The scroll bar's position without reporting it as a user's move.
    void showCurrent(int microamps);

private:
    Ui::TRgForm& ui;
    const RgDevice& device_;
};

// "Интерфейс": the instrument's address and baud rate as the image holds them.
class InterfacePage {
public:
    InterfacePage(Ui::TRgForm& ui, const RgDevice& device);
    void show();

private:
    Ui::TRgForm& ui;
    const RgDevice& device_;
};
