/*
 * Compares two configuration images named on the command line. Each side word is sorted into
 * device, factory or file, and file sides are loaded first. The instrument is read only when one
 * side is the device, and any factory side is then built for the generation of the other side.
 * Each side is held as an optional ImageContext and filled once its source has been read.
 * diffImages yields the differences, each printed as one tab-separated line on standard output,
 * and the exit status tells equal from different.
 */
#include "ConfigDiffCommand.h"

#include "ImageFields.h"
#include "LinkState.h"

#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <optional>

namespace cli {

namespace {

enum class Source { Device, Factory, File };

// Any word other than the two exact keywords is tried as a file path, so a misspelt keyword
// reaches loadImage as a file name.
Source sourceOf(const QString& side) {
    if (side == QLatin1String("device"))
        return Source::Device;
    if (side == QLatin1String("factory"))
        return Source::Factory;
    return Source::File;
}

// A file's texts follow the firmware that wrote it: its version word gives the generation.
std::optional<ImageContext> fileSide(const QString& path) {
    QByteArray bytes;
    // A failed load yields nothing; the caller leaves with UsageError without printing again.
    if (loadImage(path, bytes) != Ok)
        return std::nullopt;
    ImageContext side;
    // Exactly ImageSize bytes are copied from what loadImage returned with Ok.
    std::memcpy(side.image.data(), bytes.constData(), ImageSize);
    side.generation = generationFromVersion(side.image.version());
    return side;
}

} // namespace

int configDiff(const QString& a, const QString& b, const LineOptions& line) {
    const Source sources[2] = {sourceOf(a), sourceOf(b)};
    const QString names[2] = {a, b};
    const bool device = sources[0] == Source::Device || sources[1] == Source::Device;
    // With both rejections below, at most one side is the device and at most one is the factory,
    // so a factory side always has a device or file opposite it to give its generation.
    if (sources[0] == Source::Factory && sources[1] == Source::Factory) {
        error(QStringLiteral("factory on both sides: the factory images are the same."));
        return UsageError;
    }
    if (sources[0] == Source::Device && sources[1] == Source::Device) {
        error(QStringLiteral("device on both sides: one instrument is read at a time."));
        return UsageError;
    }

    // Files first: a bad file name costs no connection.
    std::optional<ImageContext> sides[2];
    for (int i = 0; i < 2; ++i) {
        if (sources[i] != Source::File)
            continue;
        sides[i] = fileSide(names[i]);
        if (!sides[i])
            return UsageError; // said
    }

    // The factory image depends on the generation: the instrument's when one side is read
    // from it, otherwise that of the file on the other side.
    int generation = 0;
    // It stays false unless the instrument is read, so a factory image set against a file is built
    // as not four-channel.
    bool fourChannel = false;
    if (device) {
        PortSession session(line);
        ConfigTransfer transfer(session.modbus(), session.device(), session.address(),
                                session.view());
        // A failed connect's nonzero status becomes the exit status as it stands.
        if (const int rc = session.connect())
            return rc;
        if (!transfer.readConfiguration()) {
            error(QStringLiteral("the configuration could not be read."));
            return InstrumentError;
        }
        const RgDevice& rg = session.device();
        generation = rg.generation;
        fourChannel = rg.fourChannel != 0;
        // Device on both sides was rejected above, so exactly one index holds the device.
        const int at = sources[0] == Source::Device ? 0 : 1;
        sides[at] = ImageContext{rg.deviceImage, generation, fourChannel};
    } else {
        // Without a device, at least one side is a file because factory twice was rejected; if
        // side 0 is not the file, side 1 is.
        generation = sides[sources[0] == Source::File ? 0 : 1]->generation;
    }
    for (int i = 0; i < 2; ++i)
        if (sources[i] == Source::Factory)
            sides[i] = factoryImageContext(generation, fourChannel);

    // Every slot is filled by now: files in the first loop, the device in the block above,
    // factories just before.
    const std::vector<ImageDifference> differences = diffImages(*sides[0], *sides[1]);
    for (const ImageDifference& d : differences) {
        // A difference with no field is a byte outside every known field; its line puts a dash
        // where tab and caption would be.
        const QString text =
            d.field
                ? QStringLiteral("%1\t%2\t%3\t%4\n").arg(d.field->tab, d.field->caption, d.a, d.b)
                : QStringLiteral("%1\t—\t%2\t%3\n").arg(uncoveredOffsetText(d.offset), d.a, d.b);
        std::fputs(text.toUtf8().constData(), stdout);
    }
    return differences.empty() ? Ok : Different;
}

} // namespace cli
