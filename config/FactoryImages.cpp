// The two built-in parameter images: every field the configurator knows, written over a
// block of 255; the bytes it does not know stay 255.
#include "Rg45p.h"

#include <cstddef>

namespace {

enum class Kind { U8, I16, U16, I32, F32 };

struct Row {
    int offset;
    Kind kind;
    double value;
};

// clang-format off
constexpr Row FactoryRows[] = {
    {0,   Kind::U8,  22},   // sensor type "   R"
    {1,   Kind::U8,  1},    // cold-junction compensation
    {2,   Kind::U8,  3},    // 4-wire scheme
    {3,   Kind::U8,  0},    // square root
    {4,   Kind::U8,  0},    // output 0...20 mA
    {5,   Kind::U8,  1},    // sensor-break indication
    {6,   Kind::U8,  0},    // range mode
    {7,   Kind::U8,  0},    // fixed output mode
    {8,   Kind::U8,  8},    // averaging
    {9,   Kind::U8,  1},    // Modbus address
    {10,  Kind::U8,  3},    // 19200 baud
    {12,  Kind::U8,  3},    // digits after the point
    {13,  Kind::U8,  0},    // conventional unit
    {16,  Kind::U8,  2},    // archive period
    {17,  Kind::U8,  2},    // chart time scale
    {18,  Kind::U8,  0},    // chart shift step
    {19,  Kind::U8,  50},   // archive volume
    {20,  Kind::U8,  2},    // archive start/stop mode
    {23,  Kind::U8,  0},    // display mode
    {24,  Kind::U8,  2},    // USB archive volume
    {32,  Kind::I16, 0},    // range low
    {36,  Kind::I16, 3200}, // range high
    {40,  Kind::I16, 0},    // conventional low
    {44,  Kind::I16, 1000}, // conventional high
    {48,  Kind::I32, 0},    // fixed output current
    {52,  Kind::U16, 0},    // line resistance
    // Calibration: four gain/offset pairs; the last three words stay erased.
    {64,  Kind::F32, 1.0}, {68,  Kind::F32, 0.0},
    {72,  Kind::F32, 1.0}, {76,  Kind::F32, 0.0},
    {80,  Kind::F32, 1.0}, {84,  Kind::F32, 0.0},
    {88,  Kind::F32, 1.0}, {92,  Kind::F32, 0.0},
    // Relay matrix, 5 relays × 6 columns, all off.
    {144, Kind::U8, 0}, {145, Kind::U8, 0}, {146, Kind::U8, 0},
    {147, Kind::U8, 0}, {148, Kind::U8, 0}, {149, Kind::U8, 0},
    {150, Kind::U8, 0}, {151, Kind::U8, 0}, {152, Kind::U8, 0},
    {153, Kind::U8, 0}, {154, Kind::U8, 0}, {155, Kind::U8, 0},
    {156, Kind::U8, 0}, {157, Kind::U8, 0}, {158, Kind::U8, 0},
    {159, Kind::U8, 0}, {160, Kind::U8, 0}, {161, Kind::U8, 0},
    {162, Kind::U8, 0}, {163, Kind::U8, 0}, {164, Kind::U8, 0},
    {165, Kind::U8, 0}, {166, Kind::U8, 0}, {167, Kind::U8, 0},
    {168, Kind::U8, 0}, {169, Kind::U8, 0}, {170, Kind::U8, 0},
    {171, Kind::U8, 0}, {172, Kind::U8, 0}, {173, Kind::U8, 0},
    // Setpoints 0 and hysteresis 1, conventional units.
    {176, Kind::I16, 0}, {178, Kind::I16, 0}, {180, Kind::I16, 0},
    {182, Kind::I16, 0}, {184, Kind::I16, 0},
    {186, Kind::I16, 1}, {188, Kind::I16, 1}, {190, Kind::I16, 1},
    {192, Kind::I16, 1}, {194, Kind::I16, 1},
    // The same in measured units.
    {196, Kind::I16, 0}, {198, Kind::I16, 0}, {200, Kind::I16, 0},
    {202, Kind::I16, 0}, {204, Kind::I16, 0},
    {206, Kind::I16, 1}, {208, Kind::I16, 1}, {210, Kind::I16, 1},
    {212, Kind::I16, 1}, {214, Kind::I16, 1},
    // Regulator.
    {216, Kind::I16, 600},  // setpoint
    {222, Kind::I16, 20},   // integral time
    {224, Kind::I16, 20},   // derivative time
    {226, Kind::I16, 1},    // pulse period
    {228, Kind::I16, 60},   // integration period
    {230, Kind::I16, 0},    // dead band
    {232, Kind::I16, 100},  // maximum power
    {234, Kind::U8,  0},    // reverse
    {236, Kind::U8,  0},    // output off
    {704, Kind::I32, 1000}, // proportional coefficient 1.000
    // Service words and firmware version 1.91.0023.
    {672, Kind::U16, 911},
    {674, Kind::U16, 2011},
    {676, Kind::U16, 23},
    {678, Kind::U8,  91},
    {679, Kind::U8,  1},
};
// clang-format on

template <size_t N> ParamImage buildImage(const Row (&rows)[N]) {
    ParamImage image;
    image.bytes.fill(255);
    for (const Row& row : rows) {
        switch (row.kind) {
        case Kind::U8:
            image.setU8(row.offset, static_cast<uint8_t>(row.value));
            break;
        case Kind::I16:
            image.setI16(row.offset, static_cast<int16_t>(row.value));
            break;
        case Kind::U16:
            image.setU16(row.offset, static_cast<uint16_t>(row.value));
            break;
        case Kind::I32:
            image.setI32(row.offset, static_cast<int32_t>(row.value));
            break;
        case Kind::F32:
            image.setF32(row.offset, static_cast<float>(row.value));
            break;
        }
    }
    return image;
}

} // namespace

const ParamImage& builtInFactoryImage() {
    static const ParamImage image = buildImage(FactoryRows);
    return image;
}

// Generation-1 instruments take the same factory settings; the image is kept separate so
// that it can differ without touching the other.
const ParamImage& builtInFactoryImageGen1() {
    static const ParamImage image = buildImage(FactoryRows);
    return image;
}
