/*
 * Runs the instrument search from the main window. A click collects every port in the selector,
 * drops the window's link, closes its port and pauses the line's pollers. It then gives a request
 * of ports, speeds and addresses to scanInstruments on a worker thread that opens ports through a
 * ComPort of its own. The worker stores its latest try in step_ under stepMutex_, and a 100 ms
 * timer turns that into the bar and label in tick(). At the end the worker queues finish() on
 * endNotice_, which joins the thread and passes the result to finished(); that either connects
 * through ConnectionPanel or fills the list of finds. Reset rebuilds the port selector and
 * remembers a selected adapter that vanished, so it is chosen again when it comes back.
 */
#include "InstrumentSearch.h"

#include "AppObjects.h"
#include "ConnectionPanel.h"
#include "StatusLog.h"
#include "ui_RgForm.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace {

// The button and the menu item both switch between these two texts, StopText while a scan runs.
const QString SearchText = QStringLiteral("Поиск прибора");
const QString StopText = QStringLiteral("Стоп поиска");
// The inclusive address range of an all-address scan: 247 addresses, so 2 ports at 3 speeds plan 2
// × 3 × 247 = 1482 tries.
constexpr int FirstBusAddress = 1;
constexpr int LastBusAddress = 247;

// Maps a baud rate to its position among the first seven BaudTable entries, which connectTo uses
// as the speed selector's index; a rate not among them gives -1, and the selector is then left as
// it is.
int baudIndexOf(int baud) {
    for (int i = 0; i < 7; ++i)
        if (BaudTable[i] == baud)
            return i;
    return -1;
}

// A row of the found list: the factory number first and whole, as the user tells the
// instruments apart by it; the device path and version are in the row's tool tip.
QString foundRowText(const ScanFound& f) {
    // Seven digits with leading zeros, so 1234 shows as "0001234"; "?" when the scan reported no
    // factory number.
    const QString number =
        f.factoryNumber ? QString::asprintf("%07u", *f.factoryNumber) : QStringLiteral("?");
    return QStringLiteral("№ %1  адрес %2  Com%3  %4")
        .arg(number)
        .arg(f.address)
        .arg(f.port.number)
        .arg(f.baud);
}

QString timeLeftText(std::chrono::milliseconds left) {
    // Rounds up to whole seconds, so 1 ms left still reads 1 s. For example, 61 500 ms gives 62 s,
    // shown as "~1 мин 02 с", and 59 001 ms gives 60 s, which already takes the minutes form.
    const int s = static_cast<int>(std::ceil(left.count() / 1000.0));
    if (s < 60)
        return QString::asprintf("осталось ~%d с", s);
    return QString::asprintf("осталось ~%d мин %02d с", s / 60, s % 60);
}

} // namespace

QString startupPortDevice() {
    // Takes the first non-empty ':'-separated section, so "::/dev/ttyUSB0:/dev/ttyUSB1" gives
    // "/dev/ttyUSB0"; an unset or empty variable gives an empty string.
    return qEnvironmentVariable("TARS45_PORTS").section(u':', 0, 0, QString::SectionSkipEmpty);
}

int fillPortSelector(QComboBox& SetCom, ComPort& port, const QStringList& preferred,
                     QStringList* unopened) {
    // Signals stay blocked while the list is cleared and refilled, so slots on the selector see
    // neither the intermediate empty list nor the index changes.
    const QSignalBlocker quiet(SetCom);
    SetCom.clear();
    int selected = -1;
    // Starts past the end of `preferred`, so any listed path wins and a lower index wins over a
    // higher one. With {lost, before}, the lost adapter is chosen whenever it is listed, whatever
    // the enumeration order.
    qsizetype rank = preferred.size();
    for (const PortEntry& entry : port.ComEnumerate()) {
        const qsizetype r = preferred.indexOf(entry.device);
        // The empty-device check keeps an entry without a path from matching an empty string in
        // `preferred`, such as an unset lostDevice_.
        if (r >= 0 && r < rank && !entry.device.isEmpty()) {
            rank = r;
            selected = SetCom.count();
        }
        SetCom.addItem(entry.label());
    }
    // Falls back to the first entry when no preferred path is listed; with no entries the index
    // stays -1 and nothing is selected.
    if (selected < 0 && SetCom.count() > 0)
        selected = 0;
    SetCom.setCurrentIndex(selected);
    if (unopened) {
        // A port left out of the list would otherwise leave the user guessing: say why once.
        for (const PortEntry& entry : port.ports()) {
            // Only ports that port.ports() knows but that were not listed get one more open, at
            // the port's current speed.
            if (SetCom.findText(entry.label()) >= 0)
                continue;
            if (port.openDevice(entry.device, port.baud()))
                port.ComClose(); // opens now: it was busy a moment ago
            else
                *unopened << port.openFailureText(entry.device);
        }
    }
    // The count lets callers tell "no ports at all" apart from a normal refill.
    return SetCom.count();
}

InstrumentSearch::InstrumentSearch(const WindowContext& context, ConnectionPanel& connection)
    : c_(context), connection_(connection) {
    Ui::TRgForm& ui = c_.ui;
    // Each connection uses the window as its context, so the handlers stop when the window goes.
    QObject::connect(ui.SearchDevice, &QPushButton::clicked, c_.host.window(),
                     [this] { SearchDeviceClick(); });
    QObject::connect(ui.MenuSearchDevice, &QAction::triggered, c_.host.window(),
                     [this] { SearchDeviceClick(); });
    // row() turns the item back into an index of found_, because finished() adds the rows in
    // found_'s order.
    QObject::connect(
        ui.SearchFound, &QListWidget::itemActivated, c_.host.window(),
        [this](QListWidgetItem* item) { SearchFoundClick(c_.ui.SearchFound->row(item)); });
    QObject::connect(
        ui.SearchFound, &QListWidget::itemClicked, c_.host.window(),
        [this](QListWidgetItem* item) { SearchFoundClick(c_.ui.SearchFound->row(item)); });
    QObject::connect(ui.Reset, &QPushButton::clicked, c_.host.window(), [this] { ResetClick(); });
    // A port picked by hand drops the remembered lost adapter, so a later Reset keeps the user's
    // choice instead of switching back.
    QObject::connect(ui.SetCom, &QComboBox::activated, c_.host.window(),
                     [this] { lostDevice_.clear(); });

    // The bar and the try under way go below the found list, in the commands group.
    bar_ = new QProgressBar(ui.GroupBox8);
    bar_->setObjectName(QStringLiteral("SearchProgress"));
    bar_->setTextVisible(true);
    bar_->setVisible(false);
    stepLabel_ = new QLabel(ui.GroupBox8);
    stepLabel_->setObjectName(QStringLiteral("SearchStep"));
    stepLabel_->setWordWrap(true);
    stepLabel_->setVisible(false);
    // Both widgets are inserted at the list's position; the bar goes in last and so lands above
    // the label, giving the order bar, label, list.
    const int at = ui.GroupBox8Layout->indexOf(ui.SearchFound);
    ui.GroupBox8Layout->insertWidget(at, stepLabel_);
    ui.GroupBox8Layout->insertWidget(at, bar_);
    ticker_.setInterval(100);
    // The slot's context is the member endNotice_, so the connection ends with this object.
    QObject::connect(&ticker_, &QTimer::timeout, &endNotice_, [this] { tick(); });
}

InstrumentSearch::~InstrumentSearch() {
    // Asks a running scan to end after its current try. The join makes sure the worker's lambda
    // never touches a destroyed object, and the queued finish() dies with endNotice_.
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
}

void InstrumentSearch::SearchDeviceClick() {
    // A second click only raises stop_; the worker's queued finish() later restores the controls.
    if (running_) {
        stop_ = true; // the scan ends after its current try
        return;
    }
    if (c_.objects.port.line.runClaimed())
        return; // a download or a flash dump owns the line
    Ui::TRgForm& ui = c_.ui;
    ScanRequest request;
    // Only entries whose label yields a port number with a known device path are scanned, in the
    // selector's order.
    for (int i = 0; i < ui.SetCom->count(); ++i) {
        const int number = portNumberFromText(ui.SetCom->itemText(i));
        const QString device = c_.objects.port.deviceFor(number);
        if (number > 0 && !device.isEmpty())
            request.ports.push_back({number, device});
    }
    if (request.ports.empty()) {
        c_.status.ShowStatus(QStringLiteral("Нет портов для поиска: подключите адаптер и "
                                            "нажмите «Сброс»."));
        return;
    }
    // The scan opens the ports itself: the window's port is closed and stays unused.
    if (c_.objects.device.isConnected() || c_.objects.device.testLinkFlag(LS_TEST)) {
        connection_.connection().Disconnect();
        c_.status.setPanel(2, QString());
    }
    // Closed even when no link was up, so the scan's own ComPort can open the same device.
    c_.objects.port.ComClose();
    c_.polling.pause();
    ui.TstCom->setChecked(false);

    // Kept for the whole run, because finished() must read the mode the scan started with, and the
    // checkbox is disabled meanwhile.
    allAddresses_ = ui.SearchAllAddresses->isChecked();
    request.bauds = scanBaudOrder(ui.DevSpd->currentIndex());
    if (allAddresses_) {
        for (int a = FirstBusAddress; a <= LastBusAddress; ++a)
            request.addresses.push_back(static_cast<uint8_t>(a));
    } else {
        // A single-address search uses the window's current DeviceAddress.
        request.addresses = {c_.objects.DeviceAddress};
    }
    // A single-address search ends at the first find. An all-address search reads factory numbers
    // so that the list can tell instruments apart.
    request.stopAtFirst = !allAddresses_;
    request.readFactoryNumber = allAddresses_;

    found_.clear();
    ui.SearchFound->clear();
    ui.SearchFound->setVisible(false);
    setControlsEnabled(false);
    ui.SearchDevice->setText(StopText);
    ui.MenuSearchDevice->setText(StopText);
    c_.status.ShowStatus(
        allAddresses_
            ? QString::asprintf("Поиск приборов: портов %d, скоростей %d, адреса %d-%d. Ждите!",
                                int(request.ports.size()), int(request.bauds.size()),
                                FirstBusAddress, LastBusAddress)
            : QString::asprintf("Поиск прибора: портов %d, скоростей %d, адрес %d. Ждите!",
                                int(request.ports.size()), int(request.bauds.size()),
                                c_.objects.DeviceAddress));
    // For example, 2 ports × 3 speeds × 1 address plans 6 tries. This is only the first range;
    // tick() resets it from each step's total.
    const int planned = int(request.ports.size() * request.bauds.size() * request.addresses.size());
    bar_->setRange(0, planned);
    bar_->setValue(0);
    bar_->setVisible(true);
    stepLabel_->clear();
    stepLabel_->setVisible(true);
    {
        const std::lock_guard lock(stepMutex_);
        // Clears any step left by the previous run, so the first tick cannot show it.
        step_.reset();
    }
    ticker_.start();
    // Reset before the thread starts, so a new worker never sees the stop of the previous run.
    stop_ = false;
    running_ = true;
    // The request is captured by value, so the worker owns its own copy while the window goes on.
    worker_ = std::thread([this, request] {
        ComPort port; // the scan's own: never the window's port object
        PortProbe probe(port);
        ScanProgress progress;
        // Runs on the worker for each try and only overwrites step_, so tries between two ticks
        // are never shown.
        progress.trying = [this](const ScanStep& s) {
            const std::lock_guard lock(stepMutex_);
            step_ = s;
        };
        progress.log = [this](const QString& text) { c_.status.MessageLog(text); };
        if (request.addresses.size() > 1) // a single find is reported as it connects
            progress.found = [this](const ScanFound& f) {
                c_.status.MessageLog(QStringLiteral("Найден прибор: ") + foundText(f));
            };
        // result_ is written only here and read only in finish() after the join.
        result_ = scanInstruments(
            request,
            [&probe](const QString& device, int baud, uint8_t address, bool number) {
                return probe(device, baud, address, number);
            },
            progress, stop_);
        port.ComClose();
        // Queued to endNotice_, which lives on the interface thread, so finish() and the widget
        // updates run there once the worker returns.
        QMetaObject::invokeMethod(
            &endNotice_, [this] { finish(); }, Qt::QueuedConnection);
    });
}

void InstrumentSearch::finish() {
    if (worker_.joinable())
        worker_.join();
    // running_ makes a second call do nothing, for example the queued call after a test has
    // already called finish() itself.
    if (running_)
        finished(result_);
}

void InstrumentSearch::tick() {
    std::optional<ScanStep> step;
    {
        const std::lock_guard lock(stepMutex_);
        // The swap takes the latest step and leaves step_ empty, so a tick with no new try changes
        // nothing.
        step.swap(step_);
    }
    if (!step)
        return;
    bar_->setRange(0, step->total);
    // index is zero-based while the label counts from one, so index 0 of 1482 reads "1 из 1482".
    bar_->setValue(step->index);
    const QString where =
        QString::asprintf("Com%d %d, адрес %d", step->port.number, step->baud, step->address);
    stepLabel_->setText(where + QString::asprintf(": %d из %d, ", step->index + 1, step->total) +
                        timeLeftText(step->left));
    c_.status.setPanel(3, QStringLiteral("Поиск: ") + where);
}

void InstrumentSearch::finished(const ScanResult& result) {
    running_ = false;
    ticker_.stop();
    {
        const std::lock_guard lock(stepMutex_);
        // Drops a step the worker stored after the last tick, so nothing stale appears on the next
        // run.
        step_.reset();
    }
    // The plan shrank to what was done: the bar ends full, stopped or not.
    bar_->setRange(0, std::max(result.tries, 1));
    // With zero tries the range would be 0..0, which a QProgressBar shows as a busy indicator; at
    // least 1 keeps it full.
    bar_->setValue(std::max(result.tries, 1));
    stepLabel_->setText(QString::asprintf("Попыток: %d", result.tries));
    c_.status.setPanel(3, QString());
    Ui::TRgForm& ui = c_.ui;
    setControlsEnabled(true);
    ui.SearchDevice->setText(SearchText);
    ui.MenuSearchDevice->setText(SearchText);
    found_ = result.found;
    // A stopped scan that found something still goes on to connect or to list its finds.
    if (result.stopped && found_.empty()) {
        c_.status.ShowStatus(QStringLiteral("Поиск прибора остановлен."));
        return;
    }
    if (found_.empty()) {
        c_.status.ShowStatus(
            allAddresses_
                ? QStringLiteral("Приборы не найдены ни на одном порту и скорости.")
                : QString::asprintf("Прибор с адресом %d не найден ни на одном порту и "
                                    "скорости. Проверьте кабель, питание и адрес прибора.",
                                    c_.objects.DeviceAddress));
        return;
    }
    // A single-address search connects to its first find and leaves the address field alone. An
    // all-address search with one find also writes that find's address into the field.
    if (!allAddresses_ || found_.size() == 1) {
        connectTo(found_.front(), allAddresses_);
        return;
    }
    // The width in pixels of the widest row, which sizes the list below.
    int widest = 0;
    for (const ScanFound& f : found_) {
        auto* item = new QListWidgetItem(foundRowText(f), ui.SearchFound);
        item->setToolTip(foundText(f));
        widest = std::max(widest, ui.SearchFound->fontMetrics().horizontalAdvance(item->text()));
    }
    // Wide enough for every row whole, the scroll bar and the frame included.
    const int width = widest + 2 * ui.SearchFound->frameWidth() +
                      ui.SearchFound->verticalScrollBar()->sizeHint().width() + 12;
    // The maximum is only raised, never lowered; the minimum is set to the needed width, so no row
    // is cut.
    ui.SearchFound->setMaximumWidth(std::max(ui.SearchFound->maximumWidth(), width));
    ui.SearchFound->setMinimumWidth(width);
    ui.SearchFound->setVisible(true);
    c_.status.ShowStatus(
        QString::asprintf("Найдено приборов: %d. Выберите прибор в списке.", int(found_.size())));
}

void InstrumentSearch::SearchFoundClick(int row) {
    // Ignored while a scan runs or for a row outside found_, for example the -1 of a missing item.
    if (running_ || row < 0 || row >= static_cast<int>(found_.size()))
        return;
    if (c_.objects.device.isConnected())
        connection_.connection().Disconnect();
    // Always writes the row's address into the field, because rows come only from all-address
    // scans.
    connectTo(found_[static_cast<size_t>(row)], true);
}

void InstrumentSearch::connectTo(const ScanFound& found, bool setAddress) {
    Ui::TRgForm& ui = c_.ui;
    // Selects the entry whose label has the found port number; if several match, the last one
    // stays selected.
    for (int i = 0; i < ui.SetCom->count(); ++i)
        if (portNumberFromText(ui.SetCom->itemText(i)) == found.port.number)
            ui.SetCom->setCurrentIndex(i);
    const int speed = baudIndexOf(found.baud);
    if (speed >= 0)
        ui.DevSpd->setCurrentIndex(speed); // takes effect at the next open
    if (setAddress)
        ui.DevAdr->setText(QString::number(found.address));
    c_.status.ShowStatus(QStringLiteral("Найден прибор: ") + foundText(found));
    // Opens with the selector, speed and address just set.
    connection_.ConnectComClick();
}

void InstrumentSearch::ResetClick() {
    // Does nothing during a scan or while a long run owns the line.
    if (running_ || c_.objects.port.line.runClaimed())
        return;
    Ui::TRgForm& ui = c_.ui;
    bar_->setVisible(false);
    stepLabel_->setVisible(false);
    if (c_.objects.device.isConnected() || c_.objects.device.testLinkFlag(LS_TEST)) {
        connection_.connection().Disconnect();
        ui.TstCom->setChecked(false);
        c_.status.setPanel(2, QString());
    }
    c_.objects.port.ComClose();
    // Captured before the refill, so it can be compared with what is selected afterwards.
    const QString before = c_.objects.port.deviceFor(portNumberFromText(ui.SetCom->currentText()));
    // An adapter that went away is selected again when it comes back, unless the user has
    // picked another port since.
    QStringList unopened;
    const int count =
        fillPortSelector(*ui.SetCom, c_.objects.port, {lostDevice_, before}, &unopened);
    for (const QString& reason : unopened)
        c_.status.MessageLog(reason);
    const QString now = c_.objects.port.deviceFor(portNumberFromText(ui.SetCom->currentText()));
    // Example: adapter A is selected and unplugged. Reset gives before = A and now = B, so
    // lostDevice_ becomes A. After A is plugged in again, the next Reset prefers A, now equals A,
    // and lostDevice_ is cleared.
    if (!lostDevice_.isEmpty() && now == lostDevice_)
        lostDevice_.clear();
    else if (lostDevice_.isEmpty() && !before.isEmpty() && now != before)
        lostDevice_ = before;
    if (count == 0)
        c_.status.ShowStatus(QStringLiteral("Порты не найдены: подключите адаптер и нажмите "
                                            "«Сброс»."));
    else if (!before.isEmpty() && now != before)
        c_.status.ShowStatus(
            QStringLiteral("Порт %1 больше не найден; портов: %2.").arg(before).arg(count));
    else
        c_.status.ShowStatus(QStringLiteral("Портов найдено: %1.").arg(count));
}

// Disabling records each control's enabled state and then disables it; enabling gives each its
// recorded state back. The QPointer skips a control destroyed in between.
void InstrumentSearch::setControlsEnabled(bool enabled) {
    Ui::TRgForm& ui = c_.ui;
    if (!enabled) {
        // Every control that starts an exchange or changes the port, speed or address; each
        // gets back the state it had.
        QWidget* controls[] = {
            ui.ConnectCom,  ui.Reset,           ui.SetCom,           ui.DevSpd,
            ui.DevAdr,      ui.TstCom,          ui.Packet,           ui.SearchAllAddresses,
            ui.SearchFound, ui.Panel_wMode,     ui.PanelMODBUS,      ui.BitBtn_aRead,
            ui.StartStop,   ui.ArEnClear,       ui.ArcClear,         ui.BitBtn_Psw,
            ui.BitBtn_Rst,  ui.Button_ReadTime, ui.Button_WriteTime, ui.Button_SynhroTime};
        // Only the latest disable is remembered; enabling empties the record.
        disabled_.clear();
        for (QWidget* w : controls) {
            disabled_.emplace_back(w, w->isEnabled());
            w->setEnabled(false);
        }
        return;
    }
    for (auto& [w, was] : disabled_)
        if (w)
            w->setEnabled(was);
    disabled_.clear();
}
