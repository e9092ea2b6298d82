// The field catalogue of the image and the comparison of two images: which fields differ and
// how each side shows them in its own context.
#include "ImageFields.h"
#include "Rg45p.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <set>

namespace {

class ImageDiff : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

// "tab|caption|a|b" rows, or "0x...|—|aa|bb" for uncovered bytes.
QStringList rows(const ImageContext& a, const ImageContext& b) {
    QStringList out;
    for (const ImageDifference& d : diffImages(a, b))
        out << (d.field ? QStringList{d.field->tab, d.field->caption, d.a, d.b}
                        : QStringList{uncoveredOffsetText(d.offset), QStringLiteral("—"), d.a, d.b})
                   .join(u'|');
    return out;
}

TEST_F(ImageDiff, Cases) {
    const ParamImage factory = builtInFactoryImage();
    struct Case {
        const char* name;
        std::function<void(ImageContext&)> editA, editB;
        QStringList expected;
    };
    const auto none = [](ImageContext&) {};
    const Case cases[] = {
        {"equal", none, none, {}},
        {"one numeric field",
         none,
         [](ImageContext& s) { s.image.setI16(Field::sPus, 125); },
         {"Регулятор|Уставка регулятора|60.0 Ом|12.5 Ом"}},
        {"one combo",
         none,
         [](ImageContext& s) { s.image.setU8(Field::SelSh, 1); },
         {"Измерение|Схема подключения|4-проводная|2-пров. с компенс."}},
        {"a combo stored as index + 1, and a value no item stands for",
         [](ImageContext& s) { s.image.setU8(Field::mArc, 1); },
         [](ImageContext& s) { s.image.setU8(Field::mArc, 37); },
         {"Архив|Режим архива|Рстр|? 37"}},
        {"a byte no field covers",
         none,
         [](ImageContext& s) { s.image.bytes[70] ^= 0x5A; },
         {QStringLiteral("0x046|—|%1|%2")
              .arg(factory.bytes[70], 2, 16, QLatin1Char('0'))
              .arg(factory.bytes[70] ^ 0x5A, 2, 16, QLatin1Char('0'))}},
        // The sensor type changes the units of every field in measured units; only fields
        // whose bytes differ are listed, each side with its own units.
        {"each side's own sensor",
         none,
         [](ImageContext& s) {
             s.image.setU8(Field::SelMd, 11);
             s.image.setI16(Field::Dphi, 13000);
         },
         {"Измерение|Тип датчика|Сопротивление 0...320 Ом (R)|Термопара ХА (K) (HA)",
          "Измерение|Верхний предел|320.0 Ом|1300.0 °C"}},
        // Generation 4 and above shows the conventional limits as integers.
        {"each side's own generation",
         [](ImageContext& s) { s.generation = 3; },
         [](ImageContext& s) { s.image.setI16(Field::Iohi, 2000); },
         {"Измерение|Конец шкалы|100.0 __|2000 __"}},
        // Both setpoint sets are compared; each shows as the tab shows it in its mode.
        {"conventional setpoints",
         [](ImageContext& s) { s.image.setU8(Field::UniN, 22); },
         [](ImageContext& s) {
             s.image.setU8(Field::UniN, 22);
             s.image.setI16(Field::ConvSetpoints, 55);
             s.image.setI16(Field::sCh1 + 2, 123);
         },
         {"Уставки|Уставка ПУ 1, усл. ед.|0.0 %|5.5 %", "Уставки|Уставка ПУ 2|0.0 Ом|12.3 Ом"}},
        {"relay, address, current, coefficient and version",
         none,
         [](ImageContext& s) {
             s.image.setU8(Field::relay(2, 6), 3);
             s.image.setU8(Field::DevAdr, 17);
             s.image.setI32(Field::cVlm, 12345);
             s.image.setI32(Field::sPln, 2500);
             s.image.setU8(Field::VersionMinor, 80);
         },
         {"Интерфейс|Адрес|1|17", "Токовый выход|Ток|0 мкА|12345 мкА",
          "Уставки|Канал 2, датчик обрыва|Выключено|Включено",
          "Прибор|Версия прошивки|v.01.91.0023|v.01.80.0023",
          "Регулятор|Коэффициент пропорциональности|1.000|2.500"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageContext a{factory, 5, false};
        ImageContext b{factory, 5, false};
        c.editA(a);
        c.editB(b);
        EXPECT_EQ(rows(a, b), c.expected);
    }
}

TEST_F(ImageDiff, RegulatorOutputListFollowsTheFourthChannel) {
    ImageContext a{builtInFactoryImage(), 5, false};
    ImageContext b = a;
    b.image.setU8(Field::sPou, 5);
    EXPECT_EQ(rows(a, b), QStringList{"Регулятор|Выход регулятора|ПИД отключен|Токовый выход."});
    a.fourChannel = b.fourChannel = true;
    EXPECT_EQ(rows(a, b), QStringList{"Регулятор|Выход регулятора|ПИД отключен|1, 2, 3 каналы"});
}

// Every byte is either a field's or compared on its own: an image that differs everywhere
// lists every field once and every other byte once, in offset order.
TEST_F(ImageDiff, EveryByteIsComparedOnce) {
    ImageContext a{builtInFactoryImage(), 5, false};
    ImageContext b = a;
    for (uint8_t& byte : b.image.bytes)
        byte ^= 0xFF;
    const std::vector<ImageDifference> differences = diffImages(a, b);
    std::set<int> seen;
    int last = -1;
    for (const ImageDifference& d : differences) {
        EXPECT_GE(d.offset, last);
        last = d.offset;
        const int size = d.field ? d.field->size : 1;
        for (int i = 0; i < size; ++i)
            EXPECT_TRUE(seen.insert(d.offset + i).second) << "offset " << d.offset + i;
    }
    EXPECT_EQ(seen.size(), size_t(ImageSize));
    EXPECT_EQ(differences.size() -
                  std::count_if(differences.begin(), differences.end(),
                                [](const ImageDifference& d) { return d.field == nullptr; }),
              imageFields().size());
}

} // namespace
