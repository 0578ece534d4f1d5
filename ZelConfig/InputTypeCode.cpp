/*
 * Maps one-byte input type codes to display names and to HTML: a code's text and back, an
 * attribute-safe form, an option line, and the option list of one input's type select. The list
 * starts with 'x', adds the codes of each kind whose bit is in the descriptor flags in a fixed
 * order, and ends with the current code when it is outside the offered map.
 */
#include "ZelConfig/InputTypeCode.h"

#include <string>

#include "qv4/core/Format.h"
#include "qv4/core/StringRef.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/InputBlocks.h"

const std::map<InputTypeCode, std::wstring> inputTypeNames = {
    {'x', L"Отключен"},
    {'C', L"Контур сигнализации"},
    {'D', L"Дискретный вход (0/1)"},
    {'%', L"Аналоговый вход (%)"},
    {'G', L"Датчик конц.газа"},
    {'F', L"Датчик затопления ЗЕЛ С1"},
    {'h', L"Датчик влажности ЗЕЛ С2"},
    {'H', L"Датчик влажности КМ-4"},
    {'T', L"Датчик температуры ПР-16"},
    {'U', L"Напряжение DC ЗЕЛ-С3"},
    {'R', L"Напряжение AC ЗЕЛ-С4"},
    {'1', L"Влажность + Температура"},
    {'>', L"Оповещения (RS-232 TX)"},
};

const std::map<InputTypeCode, std::wstring> extraInputTypeNames = {
    {'K', L"Датчик удара"},
    {'A', L"Значение АЦП"},
    {'V', L"Аналоговый вход (V)"},
};

namespace {

// Bits of an input descriptor's flags: the input types the input can take.
struct InputKinds {
    static constexpr std::uint32_t kAnalog = 0x0001;       // '%', 'G', 'F'
    static constexpr std::uint32_t kTemperature = DescriptorFlag::kTemperature; // 'T'
    static constexpr std::uint32_t kRs232Alarms = 0x0010;  // '>'
    static constexpr std::uint32_t kVoltage = 0x0020;      // 'R', 'U'
    static constexpr std::uint32_t kHumidityC2 = 0x0080;   // 'h'
    static constexpr std::uint32_t kHumidityTemperature = 0x0100; // '1'
    static constexpr std::uint32_t kHumidityKm4 = 0x0800; // 'H'
    static constexpr std::uint32_t kDiscrete = 0x2000;     // 'C', 'D'
};

} // namespace

std::wstring inputTypeCodeText(InputTypeCode code)
{
    // The single byte is converted as a one-character narrow text, so a code above 0x7F becomes
    // whatever character the code page gives it.
    return qv4::StringRef::fromChars(reinterpret_cast<const char*>(&code), 1).toWString();
}

bool readInputTypeCode(const std::wstring& text, InputTypeCode& code)
{
    if (text.size() != 1)
        return false;
    const std::string bytes = qv4::StringRef(text).toString();
    // A character the code page has no byte for comes back as another one.
    if (bytes.size() != 1 || inputTypeCodeText(static_cast<InputTypeCode>(bytes[0])) != text)
        return false;
    code = static_cast<InputTypeCode>(bytes[0]);
    return true;
}

std::wstring inputTypeCodeAttribute(InputTypeCode code)
{
    // Only the two characters that could end the double-quoted value or begin a reference are
    // replaced; any other byte is written as its text.
    if (code == '"')
        return L"&quot;";
    if (code == '&')
        return L"&amp;";
    return inputTypeCodeText(code);
}

std::wstring inputTypeName(InputTypeCode code)
{
    // The offered map is tried before the older devices' map; a code in neither gets the
    // invalid-value name.
    if (const auto found = inputTypeNames.find(code); found != inputTypeNames.end())
        return found->second;
    if (const auto found = extraInputTypeNames.find(code); found != extraInputTypeNames.end())
        return found->second;
    return L"Неверное значение";
}

std::wstring inputTypeOption(InputTypeCode code)
{
    return qv4::format(L"  <option value=\"%1\">%2</option>\n", inputTypeCodeAttribute(code), inputTypeName(code));
}

std::wstring inputTypeOptionList(std::uint32_t descriptorFlags, std::uint32_t modelFlags, InputTypeCode current)
{
    std::wstring options = inputTypeOption('x');
    const auto offer = [&](std::uint32_t kinds, const char* codes) {
        // A kind whose bits are all clear in the descriptor flags adds nothing; for example, flags
        // 0x0021 offer '%', 'G', 'F', then 'R', 'U'.
        if ((descriptorFlags & kinds) == 0)
            return;
        for (const char* c = codes; *c != '\0'; ++c)
            options += inputTypeOption(static_cast<InputTypeCode>(*c));
    };
    // A model with kNoInputTypeC offers only 'D' for a discrete input.
    offer(InputKinds::kDiscrete, (modelFlags & DeviceCapability::kNoInputTypeC) != 0 ? "D" : "CD");
    offer(InputKinds::kAnalog, "%GF");
    offer(InputKinds::kVoltage, "RU");
    offer(InputKinds::kTemperature, "T");
    offer(InputKinds::kHumidityKm4, "H");
    offer(InputKinds::kHumidityC2, "h");
    offer(InputKinds::kHumidityTemperature, "1");
    offer(InputKinds::kRs232Alarms, ">");
    // An input not configured yet offers only the kinds it can take: none is
    // chosen until the user chooses one.
    if (inputTypeNames.count(current) == 0 && current != static_cast<InputTypeCode>(InCfgBlock::kUnitNotConfigured))
        options += inputTypeOption(current);
    return options;
}
