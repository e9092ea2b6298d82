/*
 * Produces hexadecimal listings of parameter images: a plain dump of one image, or a comparison of
 * two. decodeCompareMode splits the mode byte into two image choices and two listing flags.
 * chosenImage and imageLetter turn each choice into the image and its letter. Listings use 16
 * bytes per line.
 */
#include "ImageDump.h"

namespace {

constexpr int BytesPerLine = 16;
// Only whole lines are listed, so bytes past the last multiple of 16 would not appear.
constexpr int LineCount = ImageSize / BytesPerLine;

ImageChoice choiceOfBits(unsigned bits) {
    // Only the two low bits count; the caller shifts the wanted pair down first.
    switch (bits & 3u) {
    case 1:
        return ImageChoice::Edit;
    case 2:
        return ImageChoice::Factory;
    default: // 00 and 11 both name the instrument's image
        return ImageChoice::Device;
    }
}

} // namespace

char imageLetter(ImageChoice image) {
    switch (image) {
    case ImageChoice::Edit:
        return 'd';
    case ImageChoice::Factory:
        return 's';
    case ImageChoice::Device:
        break;
    }
    // Device and any other value both give 'e'.
    return 'e';
}

const ParamImage& chosenImage(const RgDevice& device, ImageChoice image) {
    switch (image) {
    case ImageChoice::Edit:
        return device.editImage;
    case ImageChoice::Factory:
        return device.factoryImage;
    case ImageChoice::Device:
        break;
    }
    return device.deviceImage;
}

// For example mode 145 is binary 10010001: A is bits 10, Factory; B is bits 01, Edit; only the
// line listing is on.
CompareMode decodeCompareMode(uint8_t mode) {
    CompareMode m;
    m.a = choiceOfBits(mode >> 6);
    m.b = choiceOfBits(mode >> 4);
    m.lines = (mode & 1) != 0;
    m.differences = (mode & 2) != 0;
    return m;
}

QStringList imageDumpLines(const std::array<uint8_t, ImageSize>& bytes) {
    QStringList out;
    // One more slot for the closing empty line.
    out.reserve(LineCount + 1);
    for (int line = 0; line < LineCount; ++line) {
        const int offset = BytesPerLine * line;
        QString text = QString::asprintf("%04x  ", offset);
        for (int i = 0; i < BytesPerLine; ++i)
            text += QString::asprintf("%02x ",
                                      bytes[static_cast<size_t>(offset) + static_cast<size_t>(i)]);
        out.append(text);
    }
    out.append(QString());
    return out;
}

QStringList imageCompareLines(const ParamImage& a, char letterA, const ParamImage& b, char letterB,
                              bool lines, bool differences) {
    QStringList out;
    // One letter each after the "e": "ee == ed".
    out.append(
        QStringLiteral("e%1 == e%2").arg(QChar::fromLatin1(letterA), QChar::fromLatin1(letterB)));
    if (lines) {
        for (int line = 0; line < LineCount; ++line) {
            const int offset = BytesPerLine * line;
            QString text = QString::asprintf("%04x  ", offset);
            for (int i = 0; i < BytesPerLine; ++i) {
                const size_t at = static_cast<size_t>(offset) + static_cast<size_t>(i);
                // Where the images agree, ".." is written; where they differ, B's byte is shown,
                // so the listing reads as what B changes in A.
                text += a.bytes[at] == b.bytes[at] ? QStringLiteral(".. ")
                                                   : QString::asprintf("%02x ", b.bytes[at]);
            }
            out.append(text);
        }
        out.append(QString());
    }
    if (differences) {
        // Every differing byte gets its own line, whether or not a field covers it.
        for (size_t at = 0; at < a.bytes.size(); ++at)
            if (a.bytes[at] != b.bytes[at])
                out.append(QString::asprintf("%04x  %02x %02x", static_cast<unsigned>(at),
                                             a.bytes[at], b.bytes[at]));
        out.append(QString());
    }
    return out;
}

// Decodes the mode and compares the two chosen images of the device, each with its letter.
QStringList imageCompareLines(const RgDevice& device, uint8_t mode) {
    const CompareMode m = decodeCompareMode(mode);
    return imageCompareLines(chosenImage(device, m.a), imageLetter(m.a), chosenImage(device, m.b),
                             imageLetter(m.b), m.lines, m.differences);
}
