// The register list of the test panel and the value typed into ZadValue.
#include "ModbusTestPanel.h"
#include "RegisterCommands.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(RegisterItems, NamesAndAddressedRegisters) {
    struct Item {
        int index;
        const char* text;
    };
    // Named registers, plus two unnamed ones whose text ends in "0".
    const Item named[] = {{0, "R000 - Mod"},  {20, "R020 - Adr"},  {21, "R021 - Spd"},
                          {22, "R022 - Psw"}, {40, "R040 - Data"}, {41, "R041 - Time"},
                          {60, "R060 - 0"},   {199, "R199 - 0"}};
    for (const auto& item : named)
        EXPECT_EQ(ModbusTestPanel::registerItemText(item.index), QString::fromLatin1(item.text));
    for (int i = 0; i < ModbusTestPanel::RegisterItemCount; ++i) {
        const QString text = ModbusTestPanel::registerItemText(i);
        // Index padded to three digits, e.g. 7 gives "R007 - ".
        EXPECT_TRUE(text.startsWith(QStringLiteral("R%1 - ").arg(i, 3, 10, QLatin1Char('0'))))
            << text.toStdString();
        // Every item addresses the register of its own number except item 195, which addresses
        // register 198.
        EXPECT_EQ(ModbusTestPanel::registerOfItem(i), i == 195 ? 198 : i) << i;
    }
}

TEST(RegisterValue, TypedTextToSixteenBits) {
    const QLocale c = QLocale::c();
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    struct Case {
        const QLocale* locale;
        const char* text;
        std::optional<uint16_t> value;
    };
    // Whole values keep their low 16 bits after truncation toward zero: 70000 − 65536 = 4464, −1
    // becomes 65535 and −0.9 becomes 0; the Russian locale refuses "17.9" because its separator is
    // the comma.
    const Case cases[] = {
        {&c, "1234", 1234},
        {&c, "17.9", 17},       // truncated toward zero
        {&russian, "17,9", 17}, // the user's decimal separator
        {&c, " 42 ", 42},
        {&c, "65535", 65535},
        {&c, "65536", 0}, // low 16 bits
        {&c, "70000", 4464},
        {&c, "-1", 65535},
        {&c, "-0.9", 0},
        {&c, "", std::nullopt},
        {&c, "12a", std::nullopt},
        {&russian, "17.9", std::nullopt},
        {&c, "nan", std::nullopt},
        {&c, "inf", std::nullopt},
        {&c, "1e40", std::nullopt}, // beyond a float
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(RegisterCommands::parseRegisterValue(QString::fromLatin1(k.text), *k.locale),
                  k.value);
    }
}

} // namespace
