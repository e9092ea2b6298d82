// What the configurator remembers between runs: the port, speed and address, the working
// folders, where its two windows stood, the chart's check boxes and the print layout file. One
// INI file per user in the standard place ($XDG_CONFIG_HOME/tars45/tars45-config.conf, else
// ~/.config/…). Service mode and passwords are never kept here.
#pragma once

#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// Where a window stood: its frame's top left corner and its inner size. Empty when unknown.
struct RememberedPlace {
    QPoint pos;
    QSize size;
    bool isEmpty() const { return !size.isValid() || size.isEmpty(); }
    bool operator==(const RememberedPlace&) const = default;
};

// Every value is checked when read; one that fails counts as not remembered (empty, 0).
struct RememberedValues {
    QString port;          // as stored: a /dev/serial/by-id name where the port has one
    int speed = 0;         // bits per second, one of the speeds allowed
    int address = 0;       // Modbus address 1..247
    QString archiveFolder; // existing folders only
    QString programFolder;
    QString exportFolder;
    RememberedPlace mainWindow;
    RememberedPlace chartWindow;
    QMap<QString, bool> chartChecks; // check box name -> checked
    QString printLayoutFile;         // an existing file
};

class RememberedSettings {
public:
    // The settings file in the per-user configuration folder, read afresh from the environment
    // at each call (tests point XDG_CONFIG_HOME at a folder of their own).
    static QString defaultPath();

    explicit RememberedSettings(QString path = defaultPath());

    // Reads the file into `values`. A missing file leaves everything unremembered; a damaged or
    // unreadable one too, and problem() says so in one line for the log. Speeds outside
    // `speeds` are not taken.
    void load(const QList<int>& speeds);
    // Writes `values`; false when the file cannot be written.
    bool save();

    const QString& path() const { return path_; }
    // Empty, or the log line about a file that could not be used.
    const QString& problem() const { return problem_; }

    RememberedValues values;

private:
    QString path_;
    QString problem_;
    bool unreadable_ = false; // the path could not be read at all: it is left as it is
    bool damaged_ = false;    // the file's contents made no sense: kept aside before a save
};

// The folder of stable serial port names; TARS45_SERIAL_BY_ID replaces it for tests.
QString serialByIdFolder();

// `device`'s stable name: the link in `byIdFolder` that leads to it, else `device` itself.
QString stablePortName(const QString& device, const QString& byIdFolder = serialByIdFolder());

// The device a stored port name means now: where a link in `byIdFolder` leads, else the name.
QString portDeviceNow(const QString& stored, const QString& byIdFolder = serialByIdFolder());

// `place` moved onto the one of `screens` (usable areas) it overlaps most, made no larger than
// that area, its frame estimated as placement::EstimatedFrame; empty when it overlaps none,
// e.g. after the screen it stood on was unplugged.
RememberedPlace keptOnScreen(const RememberedPlace& place, const QList<QRect>& screens);
