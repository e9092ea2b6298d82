// Configuration files: a .bin image loaded as the command line and the calibration write load
// it, then every parameter text the main window shows of it, its comparison with the factory
// image and the text dump.
#include "FuzzSupport.h"
#include "ImageFields.h"
#include "ImageTexts.h"
#include "Rg45p.h"
#include "Setpoints.h"

#include <cstring>

namespace {

// Every field the main window shows as a number, the setpoint block whole, and codes at and
// past both ends of the image. (All 1024 offsets would format a thousand texts a run and slow
// the search down for no new paths.)
constexpr int FieldCodes[] = {
    -1,          Field::Dplo, Field::Dphi, Field::Iolo,   Field::Iohi,   Field::cVlm, Field::InRlin,
    176,         178,         180,         182,           184,           186,         188,
    190,         192,         194,         196,           198,           200,         202,
    204,         206,         208,         210,           212,           214,         Field::sPus,
    Field::sPit, Field::sPdf, Field::sPim, Field::sPtm,   Field::sPsn,   Field::sPmx, Field::sPdv,
    Field::sPou, Field::aVlm, Field::sPln, ImageSize - 2, ImageSize - 1, ImageSize,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t generation = in.u8();
    const int32_t measured = static_cast<int32_t>(in.u32());
    const QByteArray file(reinterpret_cast<const char*>(in.rest()),
                          static_cast<qsizetype>(in.left()));

    RgDevice device;
    device.generation = generation % 6;
    // The calibration write: a file of any length over the device image.
    const int taken = device.loadTransferBuffer(file);
    if (taken < 0 || taken > ImageSize)
        std::abort();
    for (int i = -1; i <= ImageSize / 2; ++i)
        (void)device.transferHalf(i);

    // A whole image, as "config write" and "config dump" take it (short files padded).
    ParamImage image;
    image.bytes.fill(0xFF);
    std::memcpy(image.data(), file.constData(), std::min<size_t>(file.size(), ImageSize));
    device.deviceImage = image;
    device.acceptRead();
    device.refreshAll();
    if (imageTextDump(device.deviceImage).size() != 64 * 52)
        std::abort();

    (void)versionClass(device.deviceImage.version());
    (void)versionText(device.deviceImage.version());
    for (const int code : FieldCodes) {
        (void)device.getFieldValue(code);
        (void)device.fieldText(code);
        (void)device.editFormat(code);
    }
    (void)device.ownUnitsSuffix();
    (void)device.measuredValueText(measured);
    (void)device.sensorLabel();
    (void)device.measuringRangeCaption();
    (void)device.setpointRangeCaption();
    (void)device.versionText();
    (void)device.ioutMinText();
    (void)device.ioutMaxText();
    (void)device.setpointHeading();
    const int sensor = device.editImage.u8(Field::SelMd);
    (void)sensorLongName(sensor);
    (void)RgDevice::unitsSuffix(sensor, device.editImage.u8(Field::UniN));
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 6; ++c)
            (void)relayChoiceText(device.editImage.u8(Field::relay(r, c)));

    // The setpoint lines the archive chart draws from such a file.
    for (const SetpointLine& line : SetpointLines(image)) {
        if (line.decimals < 0 || line.decimals > 1 || line.unit.isEmpty())
            std::abort();
        (void)line.valueText();
        (void)line.hysteresisText();
    }

    // "config diff" of the file against the factory image, in the file's own context: every
    // byte lands in exactly one line, the texts whatever the bytes hold.
    const std::vector<ImageDifference> differences =
        diffImages({builtInFactoryImage(), generation % 6, false},
                   {image, generation % 6, (measured & 1) != 0});
    int covered = 0;
    for (const ImageDifference& d : differences)
        covered += d.field ? d.field->size : 1;
    if (covered > ImageSize)
        std::abort();

    // The user edits a value and writes it back: the stored value goes through the bounds.
    const int code = measured & 0x3FF;
    device.setFieldValue(code, device.getFieldValue(code));
    (void)device.exportEditImage(ImageSize);
    return 0;
}
