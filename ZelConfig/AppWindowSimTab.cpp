// The SIM tab of edit_device.html: the GSM unit's PIN and PUK codes, SMS
// limits and phone numbers, and the modem's live state.
#include "ZelConfig/AppWindow.h"

#include <string>
#include <string_view>
#include <vector>

#include "ZelConfig/FormReaders.h"
#include "ZelConfig/PhoneNumberText.h"
#include "ZelConfig/SimStatusText.h"
#include "ZelConfig/TabFieldReaders.h"
#include "ZelHost/SimBlock.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"

namespace {

const wchar_t* const kPhoneFields[SimBlock::kPhoneCount] = {L"ph1", L"ph2", L"ph3"};
// The fields filled from the SIM block.
const std::vector<std::wstring> kSimFields = {L"sim_pin_code",  L"sim_puk_code", L"sms_min_interval",
                                                L"sms_day_limit", L"ph1",          L"ph2",
                                                L"ph3"};
const std::vector<int> kSimStrings = {111, 112, 113};

// Empty, or exactly length decimal digits.
bool isCodeText(const std::wstring& text, std::size_t length)
{
    if (text.empty())
        return true;
    if (text.size() != length)
        return false;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
    }
    return true;
}

// A code field's text as the block stores it: its characters when it has
// the full length, else nothing (all zero bytes).
std::string codeBytes(const std::wstring& text, std::size_t length)
{
    std::string bytes;
    if (text.size() == length) {
        for (wchar_t c : text)
            bytes += static_cast<char>(c & 0xFF);
    }
    return bytes;
}

// A code as the tab shows it: the device's digits, else nothing (erased
// memory, 0xFF, shows an empty field the user can fill).
std::wstring codeText(const std::string& bytes, std::size_t length)
{
    std::wstring text;
    for (char byte : bytes)
        text += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    return isCodeText(text, length) ? text : std::wstring();
}

// Reads a PIN or PUK field: valid when empty or of exactly length digits.
// A field that still shows the device's code keeps the device's bytes.
bool readCodeField(const InputField& field, std::size_t length, const std::string& stored, std::string& bytes)
{
    const std::wstring text = field.value();
    const bool valid = isCodeText(text, length);
    setErrorHighlight(field.element(), !valid);
    bytes = text == codeText(stored, length) ? stored : codeBytes(text, length);
    return valid;
}

// A byte field within 1..250.
bool readSmsLimitField(const qv4::NtHtmlElement& element, std::uint8_t& value)
{
    std::uint8_t number = 0;
    const bool valid = readByteField(element, &number) && number >= 1 && number <= 250;
    setErrorHighlight(element, !valid);
    if (valid)
        value = number;
    return valid;
}

// The characters kept, up to the first zero.
std::string_view dialText(const DialChars& dial)
{
    const std::string_view all(dial.data(), dial.size());
    return all.substr(0, all.find('\0'));
}

// A number as the tab shows it: the device's dial characters, else nothing.
std::wstring phoneText(const SimPhoneNumber& number)
{
    std::wstring text;
    for (char byte : number.dial())
        text += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    DialChars dial{};
    return parsePhoneNumberText(text, dial) ? text : std::wstring();
}

} // namespace

void AppWindow::initSimTab()
{
    clearAndLockFields(kSimFields);
    clearAndLockFields({L"selfnum", L"balance"});
}

void AppWindow::updateSimTab()
{
    const SimBlock sim = ZelEndpoint(m_activeEndpointId).sim();
    if (!followBlock(SimBlock::kRegister, kSimFields))
        return;
    setFieldValue(L"sim_pin_code", codeText(sim.pin(), 4));
    setFieldValue(L"sim_puk_code", codeText(sim.puk(), 8));
    for (int i = 0; i < SimBlock::kPhoneCount; ++i)
        setFieldValue(kPhoneFields[i], phoneText(sim.phone(i)));
    setFieldInt(L"sms_min_interval", sim.smsMinInterval());
    setFieldInt(L"sms_day_limit", sim.smsDayLimit());
}

bool AppWindow::readSimSettings(SimBlock* block)
{
    // Starting from the device's block keeps the bytes the form does not
    // show (the word at the end, the other flag bits of each number).
    SimBlock local = block != nullptr ? *block : SimBlock();

    std::uint8_t limit = 0;
    bool valid = readSmsLimitField(m_ie.getElementById(L"sms_min_interval", 1), limit);
    if (valid)
        local.setSmsMinInterval(limit);
    if (valid && (valid = readSmsLimitField(m_ie.getElementById(L"sms_day_limit", 1), limit)))
        local.setSmsDayLimit(limit);
    for (int i = 0; i < SimBlock::kPhoneCount && valid; ++i) {
        DialChars dial{};
        const InputField field(m_ie.getElementById(kPhoneFields[i], 1));
        valid = readPhoneField(field, dial);
        // A field that still shows the device's number keeps its bytes.
        if (valid && field.value() != phoneText(local.phone(i))) {
            SimPhoneNumber number = local.phone(i);
            number.setDial(dialText(dial));
            local.setPhone(i, number);
        }
    }

    std::string code;
    const bool pinValid = readCodeField(InputField(m_ie.getElementById(L"sim_pin_code", 1)), 4, local.pin(), code);
    local.setPin(code);
    const bool pukValid = readCodeField(InputField(m_ie.getElementById(L"sim_puk_code", 1)), 8, local.puk(), code);
    local.setPuk(code);

    valid = valid && pinValid && pukValid;
    if (valid && block != nullptr)
        *block = local;
    return valid;
}

void AppWindow::applySim()
{
    const ZelEndpoint endpoint(m_activeEndpointId);
    const wchar_t* const button = L"btnApplySim";
    if (!endpoint.connection() || !checkBlocksRead(button, {SimBlock::kRegister}))
        return;
    SimBlock sim = endpoint.sim();
    if (!readSimSettings(&sim))
        return refuseWrite(button);
    if (!checkStringFields(button, kSimStrings))
        return;
    postWrites(button, {SimBlock::kRegister}, [&](ZelConnection& c) {
        return c.writeSim(m_activeEndpointId, sim) && writeEditedStrings(kSimStrings) &&
               c.commitStrings(m_activeEndpointId, 0x2B00);
    });
    refreshEditDeviceTabs();
}

void AppWindow::updateSimStatus()
{
    const ZelEndpoint::SimStates states = ZelEndpoint(m_activeEndpointId).simStates();
    m_ie.setInnerText(L"sst_pin_mode", simPinStateText(states[0]));
    m_ie.setInnerText(L"sst_signal_quality", simSignalQualityText(states[5]));
    m_ie.setInnerText(L"sst_activity", simActivityText(states[2]));
    m_ie.setInnerText(L"sst_creg_registration", simRegistrationText(states[4]));
    // Register 206 holds the code's high byte in its low half.
    m_ie.setInnerText(L"sst_cme_error", cmeErrorText(states[8] + 256 * states[9]));
}
