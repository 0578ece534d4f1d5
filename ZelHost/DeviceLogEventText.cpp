// The kinds and texts of the device's event codes.
#include "ZelHost/DeviceLogRecord.h"

#include <bit>

#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"

using qv4::decimalText;
using qv4::format;

namespace {

std::wstring number(std::uint32_t value)
{
    return decimalText(value);
}

// "%2 раз за %4" of event 51: p1 counts ten-minute steps; whole hours are
// shown as hours.
std::wstring repeatPeriodText(std::uint8_t steps)
{
    // Nine steps is not a multiple of six, so it gives "90 минут". Twelve steps gives "2 часов".
    // Zero steps takes the hours branch and gives "0 часов".
    if (steps % 6 != 0)
        return number(steps * 10u) + L" минут";
    return number(steps / 6u) + L" часов";
}

std::wstring ruleRepeatText(const DeviceLogRecord& r)
{
    // The repeat count is the uint16 at parameter bytes 2-3. The value 0xFFFF is shown as a fixed
    // text instead of a number.
    const std::uint16_t count = r.param16(2);
    const std::wstring countText = count == 0xFFFF ? std::wstring(L"слишком много") : number(count);
    // The uint16 at parameter bytes 6-7 gives the rule's state: 0xFFFF shows as active and any
    // other value as reset.
    const std::wstring stateText = r.param16(6) == 0xFFFF ? L"активно" : L"сброшено";
    // Placeholders are matched by number, not by argument order: the period is passed fourth but
    // appears before the state in the text. Rule numbers are shown one-based from parameter byte
    // 0.
    return format(L"Условие #%1 выполнилось %2 раз за %4. Текущее состояние: %3", number(r.param(0) + 1u),
                  countText, stateText, repeatPeriodText(r.param(1)));
}

} // namespace

// The codes not listed here have no kind and return kLogKindNone, even though eventText describes
// several of them: 14, 101-104, 107, 108, 113 and 120.
int DeviceLogRecord::kind() const
{
    switch (eventCode()) {
    case 11:
    case 12:
    case 15:
    case 16:
        return kLogKindTrace;
    case 1:
    case 48:
    case 64:
        return kLogKindNormal;
    case 2:
    case 30:
    case 65:
    case 66:
    case 67:
    case 68:
    case 112:
        return kLogKindOk;
    case 20:
    case 31:
    case 49:
    case 51:
        return kLogKindWarning;
    case 26:
        // Event 26 reports a temperature-sensor reconnection. A non-zero parameter byte 1 means it
        // succeeded, which is only a warning; zero means it failed, which is an error.
        return param(1) != 0 ? kLogKindWarning : kLogKindError;
    case 3:
    case 13:
    case 69:
    case 111:
        return kLogKindError;
    default:
        return kLogKindNone;
    }
}

std::wstring DeviceLogRecord::eventText() const
{
    // This is shorthand for the decimal text of parameter byte n, for fields shown as stored.
    const auto p = [this](int n) { return number(param(n)); };
    switch (eventCode()) {
    case 1:
        return format(L"Загрузка устройства, тип:%1, v.%2", p(0), p(1));
    case 2:
        return L"Перезапись заголовка устройства значениями по умолчанию";
    case 3:
        return L"Неизвестный заголовок устройства";
    case 11:
        return L"Внутренние часы RTC готовы";
    case 12:
        return L"Внутренняя память I2C готова";
    case 13:
        return L"Запись в память I2C не удалась";
    case 14:
        return format(L"Внешние RS-232 устройства: RX=%1, TX=%2", p(0), p(1));
    case 15:
        // Both values count set bits. The uint16 at bytes 0-1 is counted as loaded inputs and the
        // one at bytes 4-5 as used inputs, so a mask of 0x001F shows as 5.
        return format(L"Входы: загружено %1, задействовано %2", number(static_cast<std::uint32_t>(std::popcount(param16(0)))),
                      number(static_cast<std::uint32_t>(std::popcount(param16(4)))));
    case 16:
        return L"Алгоритмы загружены";
    case 20:
        return L"RTC не поддерживается";
    case 26:
        return format(L"Восстановление подключения к датчику температуры T%1 %2", number(param(0) + 1u),
                      param(1) != 0 ? L" успешное" : L" не удалось");
    case 30:
        return L"Запрос на перезагрузку устройства";
    case 31:
        return L"Восстановление заводских настроек";
    case 48:
        // Here the rule number comes from the uint16 at bytes 0-1, whereas event 51 reads byte 0
        // alone.
        return format(L"Условие #%1 сброшено (перестало выполняться)", number(param16(0) + 1u));
    case 49:
        return format(L"Сработало условие #%1", number(param16(0) + 1u));
    case 51:
        return ruleRepeatText(*this);
    case 64:
        return L"Запуск устройства.";
    case 65:
        return L"Изменение даты/времени. Было: " +
               format(L"20%01-%02-%03 %04:%05:%06", p(0), p(1), p(2), p(3), p(4), p(5));
    case 66:
        return format(L"Изменены параметры Modbus. Скорость: %1 бит/с -> %2 бит/с; идентификатор: %3 -> %4.",
                      number(param(0) * 1200u), number(param(2) * 1200u), p(1), p(3));
    case 67:
        return format(L"IP изменен. Предыдущий: %1.%2.%3.%4, маска подсети: %5.%6.%7.%8", p(0), p(1), p(2), p(3),
                      p(4), p(5), p(6), p(7));
    case 68:
        return format(L"Тип входа #%1 изменен", number(param(0) + 1u));
    case 69:
        return L"Синхронизация времени не удалась: запись RTC не поддерживается";
    case 101:
        return L"Сохранение заголовка устройства";
    case 102:
        return L"Сохранение общих настроек устройства";
    case 103:
        return L"Сохранение настроек Ethernet";
    case 104:
        return L"Сохранение настроек оборудования";
    case 107:
        return format(L"Сохранение настроек входа #%1", number(param(0) + 1u));
    case 108:
        return format(L"Сохранение алгоритма #%1", number(param(0) + 1u));
    case 111:
        return L"Сохранение во внутреннюю память не удалось";
    case 112:
        return L"Сохранение во внутреннюю память прошло успешно";
    case 113:
        return L"Сброс настроек устройства";
    case 120:
        return L"Посылка данных в порт TX RS-232";
    // An empty text is how callers recognise an unknown event code.
    default:
        return {};
    }
}
