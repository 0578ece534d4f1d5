// The inputs and outputs tab of the settings page, against a simulated
// device.
#include <mutex>
#include <string>
#include <vector>

#include "SelectChoice.h"
#include "SettingsPageFixture.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/DeviceText.h"
#include "ZelHost/InputBlocks.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "tools/simulator/SimFaults.h"

namespace {

// Settings-page fixture over a simulated device; its helpers read the inputs table and the raw
// input blocks.
class InputsTabTest : public SettingsPageTest {
protected:
    // Ids of every row of the inputs table in document order; the header row has no id, so the
    // list starts with an empty string.
    std::vector<std::wstring> rowIds() const
    {
        std::vector<std::wstring> ids;
        for (const fakedom::Node* row : element(L"inputlist")->descendants(L"tr"))
            ids.push_back(row->id());
        return ids;
    }
    std::vector<std::wstring> optionValues(const wchar_t* selectId) const
    {
        std::vector<std::wstring> values;
        for (const fakedom::Node* option : element(selectId)->options())
            values.push_back(option->optionValue());
        return values;
    }
    // Input blocks sit at register 2800 plus the input index, and the input index is the key minus
    // 2: key 4 is inputBlock(2). The name takes bytes 0..7 of a block and the type code byte 8.
    std::vector<std::uint8_t> inputBlock(int index) { return simBlock(static_cast<std::uint16_t>(2800 + index)); }
};

// ЗЕЛ Р20 keeps no device strings: input names live in the input blocks.
constexpr std::uint8_t kP20Type = 'f';
// With this type and variant the page edits names inside the blocks and hides the outputs table.
constexpr std::uint8_t kP20Variant = 0;

} // namespace

TEST_F(InputsTabTest, ListsTheConfigurableInputsWithTheirDeviceStrings)
{
    addDevice();
    openSettings();
    // Keys 2..10 are configurable; the temperature 17 and the common values are not.
    EXPECT_EQ(rowIds(), (std::vector<std::wstring>{L"", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"10"}));
    // Input names are device strings 21 + input index.
    EXPECT_NE(element(L"strf_21"), nullptr);
    EXPECT_NE(element(L"strf_29"), nullptr);
    EXPECT_EQ(element(L"inp_name2"), nullptr);
    // TH1 (flags 0x3982) on a model without type C.
    EXPECT_EQ(optionValues(L"inp_type2"), (std::vector<std::wstring>{L"x", L"D", L"T", L"H", L"h", L"1"}));
    EXPECT_EQ(selectedOptionValue(*element(L"inp_type2")), L"T");
    EXPECT_FALSE(element(L"inp_type2")->hasAttribute(L"disabled"));
    // A live cell exists for the selected kind, its id joining the key and the type byte.
    EXPECT_NE(element(L"ireg2_T"), nullptr);
}

// Input 8 (key 10) reports '?': read, but not configured. It is offered the
// kinds it can take, none of them chosen, and keeps its byte until the user
// picks one.
TEST_F(InputsTabTest, AnInputNotConfiguredYetCanBeGivenAType)
{
    addDevice();
    openSettings();
    // Enabled though nothing is selected: the block was read, only its type is unset.
    EXPECT_FALSE(element(L"inp_type10")->hasAttribute(L"disabled"));
    EXPECT_EQ(selectedOptionValue(*element(L"inp_type10")), L"(none)");
    EXPECT_EQ(optionValues(L"inp_type10"), (std::vector<std::wstring>{L"x", L"D"}));

    // The first save changes a different input, showing that an unselected type is neither written
    // nor logged as invalid.
    const std::vector<std::uint8_t> unconfigured = inputBlock(8);
    chooseOption(*element(L"inp_type4"), L"x");
    ASSERT_TRUE(press(L"btnApplyPins"));
    ASSERT_TRUE(waitForCommit(0x2000));
    EXPECT_EQ(inputBlock(8), unconfigured);
    EXPECT_FALSE(logHas("Invalid input type #8"));

    chooseOption(*element(L"inp_type10"), L"D");
    ASSERT_TRUE(press(L"btnApplyPins"));
    // The commit is awaited through the byte itself; the whole block is then compared to show that
    // only byte 8 moved.
    ASSERT_TRUE(tickUntil([&] { return inputBlock(8)[8] == 'D'; }));
    std::vector<std::uint8_t> configured = unconfigured;
    configured[8] = 'D';
    EXPECT_EQ(inputBlock(8), configured);
}

TEST_F(InputsTabTest, ListsTheOutputsWithSwitchLinks)
{
    addDevice();
    openSettings();
    const fakedom::Node* list = element(L"outputlist");
    // No "none" in the parent's style means the outputs table is shown.
    EXPECT_EQ(list->parent()->styleText().find(L"none"), std::wstring::npos);
    const std::wstring html = list->innerHtml();
    const std::wstring endpoint = std::to_wstring(m_endpointId);
    // Six outputs: RO1..RO6, device strings 41..46 for their names, coils 701..706, each with on
    // and off links carrying the endpoint id and the coil.
    for (int i = 1; i <= 6; ++i) {
        const std::wstring coil = std::to_wstring(700 + i);
        EXPECT_NE(html.find(L">RO" + std::to_wstring(i) + L"<"), std::wstring::npos) << i;
        EXPECT_NE(element((L"strf_" + std::to_wstring(40 + i)).c_str()), nullptr) << i;
        EXPECT_NE(element((L"coil_" + coil).c_str()), nullptr) << i;
        EXPECT_NE(html.find(L"@COIL_ON_" + endpoint + L":" + coil + L"\""), std::wstring::npos) << i;
        EXPECT_NE(html.find(L"@COIL_OFF_" + endpoint + L":" + coil + L"\""), std::wstring::npos) << i;
    }
    // There is no string 47, so the list stops at six.
    EXPECT_EQ(element(L"strf_47"), nullptr);
}

TEST_F(InputsTabTest, WritesOnlyTheInputWhoseTypeChanged)
{
    addDevice();
    openSettings();
    // Both blocks are captured before the save so the untouched input can be compared byte for
    // byte.
    const std::vector<std::uint8_t> door = inputBlock(1);
    const std::vector<std::uint8_t> window = inputBlock(2);
    chooseOption(*element(L"inp_type4"), L"x"); // key 4 is input 2, "Форточка", type D
    ASSERT_TRUE(press(L"btnApplyPins"));
    // Right after the press the status shows the saving text; after the commit it shows the
    // success text.
    EXPECT_EQ(text(L"btnApplyPins_status"), L"Сохранение настроек ...");
    ASSERT_TRUE(waitForCommit(0x2000));
    std::vector<std::uint8_t> expected = window;
    expected[8] = 'x';
    EXPECT_EQ(inputBlock(2), expected);
    EXPECT_EQ(inputBlock(1), door);
    EXPECT_EQ(text(L"btnApplyPins_status"), L"Запись успешно произведена");
    // The host's own model of input 2 takes the new type once it is written, with no further read.
    EXPECT_EQ(device().inputConfig(2).unit(), 'x');
}

TEST_F(InputsTabTest, WithoutDeviceStringsNamesGoIntoTheInputBlocks)
{
    addDevice(kP20Type, kP20Variant);
    openSettings();
    // No device strings: no outputs table, names edited in place.
    EXPECT_NE(element(L"outputlist")->parent()->styleText().find(L"none"), std::wstring::npos);
    // No strf cells here; the name fields are filled from the input blocks.
    EXPECT_EQ(element(L"strf_21"), nullptr);
    EXPECT_EQ(element(L"inp_name3")->value(), DeviceFixture::kInputNames[1]);
    EXPECT_EQ(element(L"inp_name4")->value(), DeviceFixture::kInputNames[2]);

    // A ninth letter does not fit the block: the name is marked, nothing written.
    element(L"inp_name3")->setValue(L"ABCDEFGHI");
    // A nine-character name fails validation: the status asks for the marked fields to be fixed
    // and the field gets the errhilite class.
    ASSERT_TRUE(press(L"btnApplyPins"));
    EXPECT_EQ(element(L"btnApplyPins_status")->innerText(), L"Исправьте отмеченные поля");
    EXPECT_NE(element(L"inp_name3")->className().find(L"errhilite"), std::wstring::npos);
    element(L"inp_name3")->setValue(L"ABCDEFGH");
    element(L"inp_name4")->setValue(L"Abc");
    ASSERT_TRUE(press(L"btnApplyPins"));
    ASSERT_TRUE(waitForCommit(0x2000));
    // Eight characters fill the name bytes exactly; a shorter name is padded with zero bytes to
    // eight, and the type byte stays 'D'.
    const std::vector<std::uint8_t> door = inputBlock(1);
    EXPECT_EQ(std::string(door.begin(), door.begin() + 8), "ABCDEFGH");
    EXPECT_EQ(door[8], 'D');
    const std::vector<std::uint8_t> window = inputBlock(2);
    EXPECT_EQ(std::string(window.begin(), window.begin() + 8), std::string("Abc\0\0\0\0\0", 8));
}

TEST_F(InputsTabTest, AnEmptyTypeIsLoggedAndKeepsTheStoredType)
{
    addDevice();
    openSettings();
    // Key 3 (input 1) is left with no selection; key 4 gets its first option, x.
    element(L"inp_type3")->selectIndex(-1);
    element(L"inp_type4")->selectIndex(0);
    ASSERT_TRUE(press(L"btnApplyPins"));
    ASSERT_TRUE(waitForCommit(0x2000));
    // An empty type is logged by input index and the stored byte kept, while the rest of the save
    // still goes through.
    EXPECT_TRUE(logHas("Invalid input type #1"));
    EXPECT_EQ(inputBlock(1)[8], 'D');
    EXPECT_EQ(inputBlock(2)[8], 'x') << "a type chosen is written";
}

TEST_F(InputsTabTest, InputsNotReadYetStayLockedAndAreNotWritten)
{
    addDevice(kP20Type, kP20Variant);
    // The input blocks have not come yet, and the device refuses to send
    // them while the page opens.
    {
        // The unread marks are set while holding the connection mutex.
        std::lock_guard<std::recursive_mutex> lock(m_line.connection()->mutex());
        const std::shared_ptr<ZelEndpointBackend> endpoint = m_line.connection()->endpointById(m_endpointId);
        for (int i = 0; i < ZelEndpointBackend::kInputCount; ++i)
            endpoint->markBlockUnread(static_cast<std::uint16_t>(InCfgBlock::kFirstRegister + i));
    }
    // Exception code 2 on function 3 makes the simulated device refuse reads while the page opens;
    // the faults are cleared right after so later traffic goes through.
    SimFaults refuseReads;
    refuseReads.exceptionCode = 2;
    refuseReads.exceptionFunction = 3;
    m_line.bus().setFaults(kAddress, refuseReads);
    openSettings();
    m_line.bus().setFaults(kAddress, SimFaults());
    // The string commit counter is recorded to prove that no strings are written while the inputs
    // are unread.
    std::uint16_t commit = 0;
    m_line.bus().withDevice(kAddress, [&](SimDevice& d) { commit = d.stringCommit(); });

    std::vector<std::vector<std::uint8_t>> before;
    for (int key = 2; key <= 8; ++key) {
        const std::wstring k = std::to_wstring(key);
        // Each unread input shows an empty readonly name and a disabled type list with nothing
        // selected.
        EXPECT_TRUE(element((L"inp_name" + k).c_str())->hasAttribute(L"readonly")) << key;
        EXPECT_EQ(element((L"inp_name" + k).c_str())->value(), L"") << key;
        EXPECT_TRUE(element((L"inp_type" + k).c_str())->hasAttribute(L"disabled")) << key;
        EXPECT_EQ(selectedOptionValue(*element((L"inp_type" + k).c_str())), L"(none)") << key;
        before.push_back(inputBlock(key - 2));
    }
    // The save waits for them: nothing is written, and the status says why.
    ASSERT_TRUE(press(L"btnApplyPins"));
    // The save is refused at once with a not-yet-read status; settle lets any queued work run
    // before the blocks are compared.
    EXPECT_EQ(text(L"btnApplyPins_status"), L"Настройки устройства ещё не прочитаны");
    settle();
    for (int key = 2; key <= 8; ++key)
        EXPECT_EQ(inputBlock(key - 2), before[static_cast<size_t>(key - 2)]) << key;
    m_line.bus().withDevice(kAddress, [&](SimDevice& d) { EXPECT_EQ(d.stringCommit(), commit); });

    // The blocks arrive: each input is filled from its own.
    m_line.connection()->postReadConfigs(m_endpointId, ConfigBlockMask::kInputs);
    ASSERT_TRUE(tickUntil([&] { return element(L"inp_name3")->value() == DeviceFixture::kInputNames[1]; }));
    EXPECT_FALSE(element(L"inp_type3")->hasAttribute(L"disabled"));
    EXPECT_EQ(selectedOptionValue(*element(L"inp_type3")), L"D");
}

TEST_F(InputsTabTest, TypesThePageCannotShowKeepTheirBytes)
{
    // Bytes are set for keys 2, 5, 6, 7 and 8 (inputs 0, 3, 4, 5 and 6); key 3, input 1, keeps D
    // and is the one renamed below.
    addDevice(kP20Type, kP20Variant, [](SimDeviceSpec& spec) {
        spec.blocks[2800 + 0][8] = '<';  // key 2
        spec.blocks[2800 + 3][8] = 'T';  // key 5: a type its descriptor does not offer
        spec.blocks[2800 + 4][8] = 0xFF; // key 6: no letter of the codes
        spec.blocks[2800 + 5][8] = '"';  // key 7
        spec.blocks[2800 + 6][8] = '&';  // key 8
    });
    openSettings();
    // T is a known code but outside key 5's descriptor, so nothing is selected; the unknown byte
    // 0xFF is offered at the end under the invalid-value name.
    EXPECT_EQ(selectedOptionValue(*element(L"inp_type5")), L"(none)");
    EXPECT_EQ(element(L"inp_type6")->options().back()->innerText(), L"Неверное значение");
    // The quote byte travels escaped in the option value and is read back as the raw character.
    EXPECT_EQ(selectedOptionValue(*element(L"inp_type7")), L"\"");
    // The bytes stand in the live cells' ids as text.
    for (const wchar_t* id : {L"ireg2_<", L"ireg7_\"", L"ireg8_&"})
        EXPECT_NE(element(id), nullptr) << id;

    std::vector<std::vector<std::uint8_t>> before;
    for (int i = 0; i < 7; ++i)
        before.push_back(inputBlock(i));
    // Only key 3 is renamed; every other block, including those holding bytes the page cannot
    // show, must come back unchanged.
    element(L"inp_name3")->setValue(L"Abc");
    ASSERT_TRUE(press(L"btnApplyPins"));
    ASSERT_TRUE(waitForCommit(0x2000));
    for (int i = 0; i < 7; ++i) {
        if (i != 1) {
            EXPECT_EQ(inputBlock(i), before[static_cast<size_t>(i)]) << i;
        }
    }
    const std::vector<std::uint8_t> renamed = inputBlock(1);
    EXPECT_EQ(std::string(renamed.begin(), renamed.begin() + 8), std::string("Abc\0\0\0\0\0", 8));
    EXPECT_EQ(renamed[8], 'D');
}

TEST_F(InputsTabTest, OutputNamesAreWrittenAsDeviceStrings)
{
    addDevice();
    openSettings();
    // Output 2's name is device string 42 (40 plus the output number).
    typeString(42, L"Лампа");
    ASSERT_TRUE(press(L"btnApplyOutputs"));
    ASSERT_TRUE(waitForCommit(0x2000));
    // The slot holds the check byte, then the text.
    std::vector<std::uint8_t> slot;
    m_line.bus().withDevice(kAddress, [&](SimDevice& d) { slot = d.stringSlot(42); });
    ASSERT_GT(slot.size(), 1u);
    std::wstring written;
    // Decoding starts after the check byte, in the device text code page.
    decodeDeviceText(written, slot.data() + 1, slot.data() + slot.size(), kDeviceTextCodePage);
    EXPECT_EQ(written, L"Лампа");
    EXPECT_EQ(text(L"btnApplyOutputs_status"), L"Запись успешно произведена");
}
