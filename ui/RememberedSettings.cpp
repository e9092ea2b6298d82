#include "RememberedSettings.h"

#include "WindowPlacement.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString KeyPort = QStringLiteral("connection/port");
const QString KeySpeed = QStringLiteral("connection/speed");
const QString KeyAddress = QStringLiteral("connection/address");
const QString KeyArchive = QStringLiteral("folders/archive");
const QString KeyProgram = QStringLiteral("folders/program");
const QString KeyExport = QStringLiteral("folders/export");
const QString KeyMainWindow = QStringLiteral("windows/main");
const QString KeyChartWindow = QStringLiteral("windows/chart");
const QString GroupChartChecks = QStringLiteral("chart");
const QString KeyPrintLayout = QStringLiteral("print/layoutFile");

QString existingFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString();
}

// "x y width height" as whole numbers; an empty place for anything else.
RememberedPlace placeFrom(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return {};
    int n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        n[i] = parts[i].toInt(&ok);
        if (!ok)
            return {};
    }
    RememberedPlace place{QPoint(n[0], n[1]), QSize(n[2], n[3])};
    return place.isEmpty() ? RememberedPlace{} : place;
}

QString placeText(const RememberedPlace& p) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(p.pos.x())
        .arg(p.pos.y())
        .arg(p.size.width())
        .arg(p.size.height());
}

} // namespace

QString RememberedSettings::defaultPath() {
    // The place QSettings(IniFormat, UserScope, "tars45", "tars45-config") uses; named here
    // because QSettings keeps the first folder it sees for the whole run.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tars45/tars45-config.conf");
}

RememberedSettings::RememberedSettings(QString path) : path_(std::move(path)) {}

void RememberedSettings::load(const QList<int>& speeds) {
    values = {};
    problem_.clear();
    unreadable_ = damaged_ = false;
    const QFileInfo info(path_);
    if (!info.exists())
        return;
    const QString shown = QDir::toNativeSeparators(path_);
    if (!info.isFile() || !QFile(path_).open(QIODevice::ReadOnly)) {
        unreadable_ = true;
        problem_ = QStringLiteral("Файл настроек %1 не читается и не используется").arg(shown);
        return;
    }
    QSettings s(path_, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        (s.status() == QSettings::AccessError ? unreadable_ : damaged_) = true;
        problem_ = QStringLiteral("Файл настроек %1 повреждён и не используется").arg(shown);
        return;
    }

    RememberedValues v;
    v.port = s.value(KeyPort).toString();
    bool ok = false;
    const int speed = s.value(KeySpeed).toInt(&ok);
    if (ok && speeds.contains(speed))
        v.speed = speed;
    const int address = s.value(KeyAddress).toInt(&ok);
    if (ok && address >= 1 && address <= 247)
        v.address = address;
    v.archiveFolder = existingFolder(s.value(KeyArchive).toString());
    // The programs folder is a Prog folder that is made when first needed: its parent will do.
    const QString program = s.value(KeyProgram).toString();
    const QFileInfo programInfo(QDir::cleanPath(program));
    if (!program.isEmpty() &&
        (programInfo.isDir() || (!programInfo.exists() && programInfo.dir().exists())))
        v.programFolder = program;
    v.exportFolder = existingFolder(s.value(KeyExport).toString());
    v.mainWindow = placeFrom(s.value(KeyMainWindow).toString());
    v.chartWindow = placeFrom(s.value(KeyChartWindow).toString());
    s.beginGroup(GroupChartChecks);
    for (const QString& name : s.childKeys()) {
        const QString text = s.value(name).toString();
        if (text == QLatin1String("true") || text == QLatin1String("false"))
            v.chartChecks.insert(name, text == QLatin1String("true"));
    }
    s.endGroup();
    const QString layout = s.value(KeyPrintLayout).toString();
    if (!layout.isEmpty() && QFileInfo(layout).isFile())
        v.printLayoutFile = layout;
    values = v;
}

bool RememberedSettings::save() {
    // A path that could not be read is not ours to replace (it may be a folder, or a file of
    // another user); the log has said so once at start-up.
    if (unreadable_)
        return false;
    // A damaged file is kept beside the new one, so that nothing the user may want to mend by
    // hand is lost, and the next run starts from good settings.
    if (damaged_) {
        const QString aside = path_ + QStringLiteral(".bad");
        QFile::remove(aside);
        if (!QFile::rename(path_, aside))
            return false;
        damaged_ = false;
    }
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSettings s(path_, QSettings::IniFormat);
    // Only what is written now: nothing read from an earlier file stays behind.
    s.clear();
    const RememberedValues& v = values;
    const auto put = [&s](const QString& key, const QString& text) {
        if (!text.isEmpty())
            s.setValue(key, text);
    };
    put(KeyPort, v.port);
    if (v.speed > 0)
        s.setValue(KeySpeed, v.speed);
    if (v.address > 0)
        s.setValue(KeyAddress, v.address);
    put(KeyArchive, v.archiveFolder);
    put(KeyProgram, v.programFolder);
    put(KeyExport, v.exportFolder);
    if (!v.mainWindow.isEmpty())
        s.setValue(KeyMainWindow, placeText(v.mainWindow));
    if (!v.chartWindow.isEmpty())
        s.setValue(KeyChartWindow, placeText(v.chartWindow));
    for (auto it = v.chartChecks.cbegin(); it != v.chartChecks.cend(); ++it)
        s.setValue(GroupChartChecks + QLatin1Char('/') + it.key(),
                   it.value() ? QStringLiteral("true") : QStringLiteral("false"));
    put(KeyPrintLayout, v.printLayoutFile);
    s.sync();
    return s.status() == QSettings::NoError;
}

QString serialByIdFolder() {
    const QString replaced = qEnvironmentVariable("TARS45_SERIAL_BY_ID");
    return replaced.isEmpty() ? QStringLiteral("/dev/serial/by-id") : replaced;
}

QString stablePortName(const QString& device, const QString& byIdFolder) {
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return device;
    QStringList links;
    for (QDirIterator it(byIdFolder, QDir::Files | QDir::System); it.hasNext();) {
        const QString link = it.next();
        if (QFileInfo(link).canonicalFilePath() == target)
            links << link;
    }
    if (links.isEmpty())
        return device;
    links.sort(); // the same name every time when two links lead to one device
    return links.first();
}

QString portDeviceNow(const QString& stored, const QString& byIdFolder) {
    const QString folder = QDir(byIdFolder).absolutePath() + QLatin1Char('/');
    if (!stored.startsWith(folder))
        return stored;
    const QString target = QFileInfo(stored).canonicalFilePath();
    return target.isEmpty() ? stored : target; // unplugged: no device is chosen by it
}

RememberedPlace keptOnScreen(const RememberedPlace& place, const QList<QRect>& screens) {
    if (place.isEmpty())
        return {};
    const QRect frame(place.pos, place.size.grownBy(placement::EstimatedFrame));
    QRect best;
    qint64 bestOverlap = 0;
    for (const QRect& area : screens) {
        const QRect common = frame.intersected(area);
        const qint64 overlap = qint64(common.width()) * common.height();
        if (!common.isEmpty() && overlap > bestOverlap) {
            bestOverlap = overlap;
            best = area;
        }
    }
    if (best.isEmpty())
        return {};
    QRect fitted = frame;
    fitted.setSize(frame.size().boundedTo(best.size()));
    fitted = placement::keptInside(fitted, best);
    return {fitted.topLeft(), fitted.size().shrunkBy(placement::EstimatedFrame)};
}
