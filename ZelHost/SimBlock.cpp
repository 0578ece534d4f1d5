/*
 * Reads and writes the GSM settings block of 64 bytes: PIN at bytes 0 to 3, PUK at 4 to 11, the
 * two SMS limits at 12 and 13, three 16-byte phone entries from 14, and a word at 62 that
 * construction sets.
 */
#include "ZelHost/SimBlock.h"

namespace {

// All ASCII digits, or all zero bytes (not set).
bool isCodeField(const std::uint8_t* p, std::size_t n)
{
    // A zero length passes both tests and counts as valid; a mix such as "12" followed by two zero
    // bytes clears both flags and fails.
    bool digits = true;
    bool zeros = true;
    for (std::size_t i = 0; i < n; ++i) {
        digits = digits && p[i] >= '0' && p[i] <= '9';
        zeros = zeros && p[i] == 0;
    }
    return digits || zeros;
}

} // namespace

void SimPhoneNumber::setDial(std::string_view dial)
{
    setTextAt<0, kDialLength>(dial);
    constexpr std::uint8_t kNotInternational = 0x02;
    // Only bit 1 changes; the other bits of byte 14 are kept as read. An empty dial has no '+', so
    // it sets the bit.
    std::uint8_t flags = u8<14>();
    if (!dial.empty() && dial.front() == '+')
        flags = static_cast<std::uint8_t>(flags & ~kNotInternational);
    else
        flags = static_cast<std::uint8_t>(flags | kNotInternational);
    setU8<14>(flags);
}

// No PIN or PUK, 50 SMS a day, 2 between SMS, no numbers.
SimBlock::SimBlock()
{
    setSmsDayLimit(50);
    setSmsMinInterval(2);
    setLe16<62>(304);
}

SimPhoneNumber SimBlock::phone(int index) const
{
    if (index < 0 || index >= kPhoneCount)
        return SimPhoneNumber();
    SimPhoneNumber::Bytes bytes;
    // Entry 2, for example, copies bytes 46 to 61, since 14 + 2 × 16 = 46.
    std::memcpy(bytes.data(), m_bytes.data() + kFirstPhoneOffset + index * SimPhoneNumber::kSize,
                SimPhoneNumber::kSize);
    return SimPhoneNumber(bytes);
}

void SimBlock::setPhone(int index, const SimPhoneNumber& number)
{
    if (index < 0 || index >= kPhoneCount)
        return;
    std::memcpy(m_bytes.data() + kFirstPhoneOffset + index * SimPhoneNumber::kSize, number.data(),
                SimPhoneNumber::kSize);
}

bool SimBlock::isLoaded() const
{
    return isCodeField(m_bytes.data(), 4) && isCodeField(m_bytes.data() + 4, 8);
}

bool SimBlock::appliesTo(const DeviceModel& model)
{
    return model.hasCapability(DeviceCapability::kGsm);
}
