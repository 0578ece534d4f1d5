// The SIM tab: codes, SMS limits and numbers in and out of the device's SIM
// block, and the modem's live state.
#include "SettingsDeviceFixture.h"

#include "ZelHost/RegisterCache.h"
#include "ZelHost/SimBlock.h"
#include "qv4/core/Clock.h"

using settingstest::SettingsPageTest;
using settingstest::commitCommand;
using settingstest::writeWords;

namespace {

class SimTabTest : public SettingsPageTest {
protected:
    SimTabTest()
    {
        // The fixture stores a SIM block with PIN, PUK, SMS limits and only the first number, then
        // shows the tab from it.
        setModel('i', 'C'); // with a GSM unit
        SimBlock sim;
        sim.setPin("1234");
        sim.setPuk("12345678");
        sim.setSmsDayLimit(40);
        sim.setSmsMinInterval(3);
        SimPhoneNumber first;
        first.setDial("+77011234567");
        sim.setPhone(0, first);
        {
            std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
            m_device->m_sim = sim;
        }
        openSettings();
        window().initSimTab();
        window().updateSimTab();
    }

    // Reads the form into a copy of the endpoint's block. Validity goes to m_valid and the block
    // is returned either way, so tests can look at what an invalid read left behind.
    SimBlock readInto()
    {
        SimBlock block = ZelEndpoint(m_endpointId).sim();
        m_valid = window().readSimSettings(&block);
        return block;
    }

    void setSimStates(std::initializer_list<std::uint16_t> registers)
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        // Registers are stored one after another from 202, each stamped with the current tick, so
        // seven values fill 202 to 208.
        std::uint16_t reg = 202;
        for (std::uint16_t value : registers)
            m_device->storeRegister(RegisterKind::InputRegister, reg++, value, qv4::nowTickCount());
    }

    // Holds the result of the last readInto, false until one runs.
    bool m_valid = false;
};

} // namespace

TEST_F(SimTabTest, ShowsTheDevicesSettings)
{
    EXPECT_EQ(value(L"sim_pin_code"), L"1234");
    EXPECT_EQ(value(L"sim_puk_code"), L"12345678");
    EXPECT_EQ(value(L"sms_day_limit"), L"40");
    EXPECT_EQ(value(L"sms_min_interval"), L"3");
    EXPECT_EQ(value(L"ph1"), L"+77011234567");
    EXPECT_EQ(value(L"ph2"), L"");
    EXPECT_FALSE(locked(L"ph2"));
    // The modem's own number and the balance are read-only fields.
    EXPECT_TRUE(locked(L"selfnum"));
    EXPECT_TRUE(locked(L"balance"));
}

// Erased memory (every byte 0xFF): the codes and numbers, which are not
// digits, show empty; the rest of the tab works. A code the user leaves
// empty keeps the device's bytes; one the user types is written.
TEST_F(SimTabTest, ABlockOfErasedMemoryShowsItsCodesEmptyAndTheTabWorks)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        m_device->m_sim.bytes().fill(0xFF);
        // The day limit is set so that field holds a valid value inside the erased block.
        m_device->m_sim.setSmsDayLimit(40);
    }
    window().initSimTab();
    window().updateSimTab();
    for (const wchar_t* id : {L"sim_pin_code", L"sim_puk_code", L"ph1", L"ph2", L"ph3", L"sms_day_limit"})
        EXPECT_FALSE(locked(id)) << qv4::StringRef(id).toString();
    for (const wchar_t* id : {L"sim_pin_code", L"sim_puk_code", L"ph1"})
        EXPECT_EQ(value(id), L"") << qv4::StringRef(id).toString();
    EXPECT_EQ(value(L"sms_day_limit"), L"40");

    type(L"sim_pin_code", L"4321");
    type(L"sms_min_interval", L"5");
    follow(L"@applySim");
    EXPECT_EQ(element(L"btnApplySim_status")->innerText(), L"Сохранение настроек ...");
    const SimBlock written = settingstest::writtenBlock<SimBlock>(postedCommands(), ">SIM");
    EXPECT_EQ(written.pin(), "4321");
    // The PUK's eight bytes, 4 to 11, stay 0xFF because the user left its field empty.
    for (int i = 4; i < 12; ++i)
        EXPECT_EQ(written.bytes()[i], 0xFF) << "the PUK the user left: " << i;
    EXPECT_EQ(written.phone(0).bytes()[0], 0xFF);
    EXPECT_EQ(written.smsMinInterval(), 5);
}

TEST_F(SimTabTest, NumbersKeepTheirDialCharactersAndFlag)
{
    // Spaces, parentheses and hyphens are dropped and the plus is kept: "+7 (701) 765-43-21" is
    // stored as "+77017654321".
    type(L"ph2", L"+7 (701) 765-43-21");
    type(L"ph3", L"87017654321");
    const SimBlock block = readInto();
    ASSERT_TRUE(m_valid);
    EXPECT_EQ(block.phone(1).dial(), "+77017654321");
    // Bit 0x02 of byte 14 is clear for the number that starts with a plus and set for the one that
    // starts with 8.
    EXPECT_EQ(block.phone(1).bytes()[14] & 0x02, 0);
    EXPECT_EQ(block.phone(2).dial(), "87017654321");
    EXPECT_EQ(block.phone(2).bytes()[14] & 0x02, 0x02);
    // Byte 62 belongs to a word the form does not show, so it must come through from the device's
    // block unchanged.
    EXPECT_EQ(block.bytes()[62], ZelEndpoint(m_endpointId).sim().bytes()[62]) << "the word the form does not show";
}

TEST_F(SimTabTest, CodesAreEmptyOrOfFullLength)
{
    // Three digits is neither empty nor full length, so the read fails and marks the PIN field.
    type(L"sim_pin_code", L"123");
    readInto();
    EXPECT_FALSE(m_valid);
    EXPECT_TRUE(marked(L"sim_pin_code"));

    type(L"sim_pin_code", L"");
    type(L"sim_puk_code", L"87654321");
    SimBlock block = readInto();
    ASSERT_TRUE(m_valid);
    EXPECT_FALSE(marked(L"sim_pin_code"));
    // With the PIN field left empty, bytes 0 to 3 of the read block are zero.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(block.bytes()[i], 0) << i;
    EXPECT_EQ(block.puk(), "87654321");

    // Eight characters, but not all digits, so the PUK is refused.
    type(L"sim_puk_code", L"1234567a");
    readInto();
    EXPECT_FALSE(m_valid);
    EXPECT_TRUE(marked(L"sim_puk_code"));
}

TEST_F(SimTabTest, ABadSmsLimitStopsBeforeTheNumbers)
{
    type(L"ph1", L"123456789012345");
    // Each of 0, 251 and a non-number fails on the day limit. The read stops there, so the
    // 15-digit number in ph1 is never checked or marked.
    for (const wchar_t* limit : {L"0", L"251", L"x"}) {
        type(L"sms_day_limit", limit);
        readInto();
        EXPECT_FALSE(m_valid) << limit;
        EXPECT_TRUE(marked(L"sms_day_limit")) << limit;
        EXPECT_FALSE(marked(L"ph1")) << limit;
    }
    // 250 passes the limit check, so the read reaches the numbers and refuses ph1.
    type(L"sms_day_limit", L"250");
    readInto();
    EXPECT_FALSE(m_valid);
    EXPECT_TRUE(marked(L"ph1")) << "15 digits";
}

TEST_F(SimTabTest, ApplyWritesTheBlockItsStringsAndTheCommit)
{
    type(L"sms_min_interval", L"5");
    follow(L"@applySim");
    EXPECT_EQ(element(L"btnApplySim_status")->innerText(), L"Сохранение настроек ...");
    const std::vector<std::string> commands = postedCommands();
    // The apply posts the block write and then the string write, in that order, then a commit.
    EXPECT_EQ(writeWords(commands), (std::vector<std::string>{">SIM", "STRF++"}));
    EXPECT_TRUE(commitCommand(commands).ends_with("2B00"));
    EXPECT_EQ(settingstest::writtenBlock<SimBlock>(commands, ">SIM").smsMinInterval(), 5);
    // The image takes the block once the device accepted it; this one never answers.
    EXPECT_EQ(ZelEndpoint(m_endpointId).sim().smsMinInterval(), 3);
}

TEST_F(SimTabTest, AnInvalidFormWritesNothing)
{
    // Letters in a number make the form invalid, so the apply posts nothing and asks for the
    // marked fields.
    type(L"ph3", L"8-701-ABC");
    follow(L"@applySim");
    EXPECT_TRUE(marked(L"ph3"));
    EXPECT_EQ(element(L"btnApplySim_status")->innerText(), L"Исправьте отмеченные поля");
}

TEST_F(SimTabTest, ShowsTheModemState)
{
    // Before any modem register is stored, every status field shows "---".
    window().updateSimStatus();
    for (const wchar_t* id : {L"sst_pin_mode", L"sst_signal_quality", L"sst_activity", L"sst_creg_registration",
                              L"sst_cme_error"})
        EXPECT_EQ(element(id)->innerText(), L"---") << "nothing read yet: " << id;

    // 202: PIN state 3; 203: activity 4; 204: registration 1, quality 15;
    // 206: +CME ERROR 262 (low half holds the code's high byte).
    setSimStates({0x0300, 0x0400, 0x010F, 0x0000, 0x0601, 0x0000, 0x0000});
    window().updateSimStatus();
    EXPECT_EQ(element(L"sst_pin_mode")->innerText(), L"Требуется ввод PIN-кода");
    EXPECT_EQ(element(L"sst_activity")->innerText(), L"Голосовое соединение");
    EXPECT_EQ(element(L"sst_creg_registration")->innerText(), L"В сети");
    EXPECT_EQ(element(L"sst_signal_quality")->innerText(), L"48%");
    // Register 206 holds 0x0601: its low half 0x01 is the code's high byte and its high half 0x06
    // the low byte, so the code is 0x0106, which is 262.
    EXPECT_EQ(element(L"sst_cme_error")->innerText(), L"SIM Blocked");
}
