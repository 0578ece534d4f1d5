/*
 * Checks the text of one input-type option and the option list an input is offered, using codesOf
 * to reduce each generated list to its value letters in order. The offered list depends on the
 * input's descriptor bits, the model's capabilities and the code the input holds now. The last
 * test checks that a code shown as text in code page 1251 reads back as the same byte.
 */
#include "ZelConfig/InputTypeCode.h"

#include <gtest/gtest.h>

#include <string>

#include "ZelHost/DeviceModel.h"

namespace {

// The option values of a list, in order.
std::string codesOf(const std::wstring& options)
{
    // Takes the one character after each value marker, so every value is assumed to be a single
    // character; an escaped value such as &quot; would show only as '&'. Searching again from at +
    // 1 finds the next marker rather than the same one.
    std::string codes;
    const std::wstring marker = L"<option value=\"";
    for (size_t at = options.find(marker); at != std::wstring::npos; at = options.find(marker, at + 1))
        codes += static_cast<char>(options[at + marker.size()]);
    return codes;
}

} // namespace

TEST(InputTypeCode, OptionTextOfOneCode)
{
    EXPECT_EQ(inputTypeOption('C'), L"  <option value=\"C\">Контур сигнализации</option>\n");
    // A name is an argument of the pattern, never scanned for placeholders.
    EXPECT_EQ(inputTypeOption('%'), L"  <option value=\"%\">Аналоговый вход (%)</option>\n");
    EXPECT_EQ(inputTypeOption('K'), L"  <option value=\"K\">Датчик удара</option>\n");
    EXPECT_EQ(inputTypeOption('Z'), L"  <option value=\"Z\">Неверное значение</option>\n");
    // A device byte that is markup stays an attribute value.
    EXPECT_EQ(inputTypeOption('"'), L"  <option value=\"&quot;\">Неверное значение</option>\n");
    EXPECT_EQ(inputTypeOption('&'), L"  <option value=\"&amp;\">Неверное значение</option>\n");
    EXPECT_EQ(inputTypeOption('>'), L"  <option value=\">\">Оповещения (RS-232 TX)</option>\n");
    // The thirteen named kinds match the thirteen letters that descriptor 0x3FFF offers below;
    // three more names cover codes outside that set.
    EXPECT_EQ(inputTypeNames.size(), 13u);
    EXPECT_EQ(extraInputTypeNames.size(), 3u);
}

TEST(InputTypeCode, OptionsOfferedForOneInput)
{
    // The held code is added after x and the descriptor's kinds: 'K' and 'Z' appear because the
    // input holds them, while 'R', a known code outside the descriptor, is dropped. Descriptor 0
    // leaves only x, and kNoInputTypeC removes C from the xCD of 0x2000.
    const struct {
        std::uint32_t descriptor;
        std::uint32_t model;
        InputTypeCode current;
        const char* codes;
    } cases[] = {
        {0x2000, 0, 'x', "xCD"},
        {0x2000, DeviceCapability::kNoInputTypeC, 'D', "xD"},
        {0x2, 0, 'T', "xT"},
        {0x6, 0, 'T', "xT"},
        {0x1, 0, '%', "x%GF"},
        {0x20, 0, 'U', "xRU"},
        {0x3FFF, 0, 'x', "xCD%GFRUTHh1>"},
        {0x2000, 0, 'K', "xCDK"},
        {0x2000, 0, 'Z', "xCDZ"},
        // A known code that the input cannot take is not offered.
        {0x2000, 0, 'R', "xCD"},
        {0, 0, 'x', "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codesOf(inputTypeOptionList(c.descriptor, c.model, c.current)), c.codes) << std::hex << c.descriptor;
    // An extra code offered only because the input holds it keeps its own name, not the
    // invalid-value one.
    EXPECT_NE(inputTypeOptionList(0x2000, 0, 'K').find(L">Датчик удара</option>"), std::wstring::npos);
}

TEST(InputTypeCode, TextOfACodeReadsBackAsTheSameByte)
{
    // Code page 1251, as the options show the codes.
    EXPECT_EQ(inputTypeCodeText('T'), L"T");
    // 0xFF becomes the 1251 letter, so it reads back only through that same code page.
    EXPECT_EQ(inputTypeCodeText(0xFF), L"я");
    for (const int byte : {int{'x'}, int{'"'}, 0x80, 0xC0, 0xFF}) {
        InputTypeCode code = 0;
        EXPECT_TRUE(readInputTypeCode(inputTypeCodeText(static_cast<InputTypeCode>(byte)), code)) << byte;
        EXPECT_EQ(code, byte);
    }
    // A failed read leaves the output untouched; empty text, two characters and a character
    // outside code page 1251 all fail.
    InputTypeCode code = 'x';
    for (const wchar_t* text : {L"", L"TT", L"\u4E2D"})
        EXPECT_FALSE(readInputTypeCode(text, code)) << "no one byte";
    EXPECT_EQ(code, 'x');
}
