/*
 * Checks records built by logRecord from raw device fields. Each known event code must give its
 * exact text and kind, and every other code from 0 to 255 must give empty text and kLogKindNone.
 * The raw fields, the 32-bit parameters and the key must come back out of the device bytes. A
 * packed time word and a start event's date must give the same local time, and absolute times that
 * cannot be shown must give empty time text.
 */
#include "ZelHost/DeviceLogRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "LogRecordBytes.h"

namespace {

// One table row: the event code, the parameter bytes handed to logRecord, the expected kind, and
// the exact expected text.
struct EventCase {
    std::uint8_t code;
    LogParams params;
    int kind;
    const wchar_t* text;
};

// Every event code the system knows, with parameters that show how each
// text takes them.
const EventCase kEvents[] = {
    {1, {7, 3}, 1, L"Загрузка устройства, тип:7, v.3"},
    {2, {}, 2, L"Перезапись заголовка устройства значениями по умолчанию"},
    {3, {}, 4, L"Неизвестный заголовок устройства"},
    {11, {}, 0, L"Внутренние часы RTC готовы"},
    {12, {}, 0, L"Внутренняя память I2C готова"},
    {13, {}, 4, L"Запись в память I2C не удалась"},
    {14, {2, 5}, -1, L"Внешние RS-232 устройства: RX=2, TX=5"},
    // Set bits of bytes 8-9 and of bytes 12-13; bytes 10-11 do not count.
    {15, {0x0F, 0x01, 0xFF, 0xFF, 0x03, 0x80}, 0, L"Входы: загружено 5, задействовано 3"},
    {16, {}, 0, L"Алгоритмы загружены"},
    {20, {}, 3, L"RTC не поддерживается"},
    {26, {2, 1}, 3, L"Восстановление подключения к датчику температуры T3  успешное"},
    {26, {0, 0}, 4, L"Восстановление подключения к датчику температуры T1  не удалось"},
    {30, {}, 2, L"Запрос на перезагрузку устройства"},
    {31, {}, 3, L"Восстановление заводских настроек"},
    {48, {0x02, 0x01}, 1, L"Условие #259 сброшено (перестало выполняться)"},
    {49, {0xFF, 0xFF}, 3, L"Сработало условие #65536"},
    {51, {4, 12, 7, 0, 0, 0, 0xFF, 0xFF}, 3,
     L"Условие #5 выполнилось 7 раз за 2 часов. Текущее состояние: активно"},
    {51, {0, 5, 0xFF, 0xFF, 0, 0, 0xFF, 0x7F}, 3,
     L"Условие #1 выполнилось слишком много раз за 50 минут. Текущее состояние: сброшено"},
    {64, {24, 3, 5, 14, 7, 9}, 1, L"Запуск устройства."},
    {65, {24, 3, 5, 4, 7, 9}, 2, L"Изменение даты/времени. Было: 2024-03-05 04:07:09"},
    {66, {16, 17, 8, 3}, 2,
     L"Изменены параметры Modbus. Скорость: 19200 бит/с -> 9600 бит/с; идентификатор: 17 -> 3."},
    {67, {192, 168, 1, 240, 255, 255, 255, 0}, 2,
     L"IP изменен. Предыдущий: 192.168.1.240, маска подсети: 255.255.255.0"},
    {68, {3}, 2, L"Тип входа #4 изменен"},
    {69, {}, 4, L"Синхронизация времени не удалась: запись RTC не поддерживается"},
    {101, {}, -1, L"Сохранение заголовка устройства"},
    {102, {}, -1, L"Сохранение общих настроек устройства"},
    {103, {}, -1, L"Сохранение настроек Ethernet"},
    {104, {}, -1, L"Сохранение настроек оборудования"},
    {107, {15}, -1, L"Сохранение настроек входа #16"},
    {108, {23}, -1, L"Сохранение алгоритма #24"},
    {111, {}, 4, L"Сохранение во внутреннюю память не удалось"},
    {112, {}, 2, L"Сохранение во внутреннюю память прошло успешно"},
    {113, {}, -1, L"Сброс настроек устройства"},
    {120, {}, -1, L"Посылка данных в порт TX RS-232"},
};

// 5 March 2024 14:07:09: month 50 after January 2020.
constexpr std::uint32_t kPackedMarch5 = 50u << 22 | 5u << 17 | 14u << 12 | 7u << 6 | 9u;

} // namespace

// The texts show how parameters are read. For code 48, the bytes {0x02, 0x01} form 0x0102 = 258,
// and the text shows 259. For code 49, {0xFF, 0xFF} gives 65535 + 1 = 65536. The single-byte
// indices for codes 68, 107 and 108 also show one more (3 gives #4).
TEST(DeviceLogRecord, EventTextsAndKinds)
{
    for (const EventCase& c : kEvents) {
        // Every row uses the same time word, sequence and zero flags, so only the code and its
        // parameters vary.
        const DeviceLogRecord r = logRecord(1000, 1, c.code, 0, c.params);
        // The code is cast to int so a failure names the number, not a character.
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_EQ(r.eventText(), c.text);
        EXPECT_EQ(r.kind(), c.kind);
    }
}

TEST(DeviceLogRecord, UnknownCodesHaveNoTextAndNoKind)
{
    std::set<int> known;
    for (const EventCase& c : kEvents)
        known.insert(c.code);
    for (int code = 0; code < 256; ++code) {
        if (known.count(code) != 0)
            continue;
        // All eight parameter bytes are supplied, so empty text cannot come from missing
        // parameters.
        const DeviceLogRecord r = logRecord(1000, 1, static_cast<std::uint8_t>(code), 0, {1, 2, 3, 4, 5, 6, 7, 8});
        SCOPED_TRACE(code);
        EXPECT_EQ(r.eventText(), L"");
        EXPECT_EQ(r.kind(), kLogKindNone);
    }
}

TEST(DeviceLogRecord, FieldsAndKeyFromDeviceBytes)
{
    const DeviceLogRecord r = logRecord(0x12345678, 25, 49, 0x80, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(r.timeWord(), 0x12345678u);
    EXPECT_EQ(r.sequence(), 25);
    EXPECT_EQ(r.eventCode(), 49);
    EXPECT_EQ(r.flags(), 0x80);
    // The first byte is the lowest: bytes 1, 2, 3, 4 from offset 0 give 0x04030201.
    EXPECT_EQ(r.param32(0), 0x04030201u);
    EXPECT_EQ(r.param32(4), 0x08070605u);
    EXPECT_EQ(r.m_key, 400);
    EXPECT_EQ(r.m_absTime, 0); // a millisecond counter gives no time of its own
    EXPECT_EQ(r.timeText(), L"");
}

TEST(DeviceLogRecord, PackedTimeWordAndStartDateGiveTheSameLocalTime)
{
    // The first record takes its date from the time word because of the packed-time flag. The
    // second takes it from the start event's parameters {24, 3, 5, 14, 7, 9}.
    const DeviceLogRecord packed = logRecord(kPackedMarch5, 3, 49, DeviceLogRecord::kFlagPackedTime);
    const DeviceLogRecord start = logRecord(123456, 4, LogEventCode::kDeviceStart, 0, {24, 3, 5, 14, 7, 9});
    EXPECT_EQ(packed.timeText(), L"05.03.2024 14:07:09");
    EXPECT_EQ(start.timeText(), L"05.03.2024 14:07:09");
    EXPECT_EQ(packed.m_absTime, start.m_absTime);
    // localCalendarSeconds works out the expected value in the same local time, so the check holds
    // in any time zone of the machine.
    EXPECT_EQ(packed.m_absTime, localCalendarSeconds(2024, 3, 5, 14, 7, 9));
}

TEST(DeviceLogRecord, TimesThatCannotBeShownAreUnknown)
{
    // One record is reused and its absolute time overwritten. The values include zero, small and
    // negative numbers, both int64 extremes and a very large value.
    DeviceLogRecord r = logRecord(0, 1, 49);
    for (std::int64_t t : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-5}, std::int64_t{-4000000000},
                           std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                           std::int64_t{99999999999999}}) {
        r.m_absTime = t;
        SCOPED_TRACE(t);
        EXPECT_EQ(r.timeText(), L"");
    }
}
