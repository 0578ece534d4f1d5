// ZelEndpoint accessors of live values, device strings, collected history
// and input scales.
#include "ZelHost/ZelEndpoint.h"

#include "ZelHost/DeviceNameText.h"
#include "ZelHost/DeviceStringSlot.h"
#include "ZelHost/DeviceText.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEndpointLock.h"
#include "ZelHost/ZelEventCollector.h"
#include "ZelHost/ZelLogCollector.h"
#include "qv4/core/Clock.h"

namespace {

// Input registers of the device's status windows.
constexpr std::uint16_t kStatusRegister = 112;
constexpr std::uint16_t kStatusLocked = 0x0080;
// Four 2-bit trigger states fit in each register, so triggers 0..23 fill registers 122..127.
constexpr std::uint16_t kFirstTriggerStateRegister = 122;
constexpr int kTriggersPerRegister = 4;
constexpr std::uint16_t kFirstSimStateRegister = 202;
// Seven words give the fourteen bytes of SimStates.
constexpr std::uint16_t kSimStateRegisters = 7;

// A fresh cached value of the register, or null.
const CachedRegister* freshEntry(const ZelEndpointBackend& endpoint, RegisterKind kind, std::uint16_t reg,
                                 std::uint32_t now)
{
    const RegisterCache& cache = endpoint.registerCache(kind);
    auto found = cache.find(reg);
    if (found == cache.end() || !isCachedRegisterFresh(found->second, now))
        return nullptr;
    // The pointer points into the cache and holds only while the caller keeps the endpoint locked.
    return &found->second;
}

RegisterReadings readings(std::int32_t endpointId, RegisterKind kind, std::uint16_t start, std::uint16_t count)
{
    RegisterReadings result;
    ZelEndpointLock lock(endpointId);
    // A gone device yields an empty map, just like a range with nothing cached.
    if (!lock)
        return result;
    const std::uint32_t now = qv4::nowTickCount();
    const std::uint32_t end = std::uint32_t{start} + count; // no 16-bit wrap
    const RegisterCache& cache = lock.endpoint()->registerCache(kind);
    // Only cached keys in the range from start up to end are visited and stale ones are skipped,
    // so registers never read are simply absent; start 65530 with count 10 gives end 65540, taking
    // every key from 65530 up.
    for (auto it = cache.lower_bound(start); it != cache.end() && it->first < end; ++it) {
        if (isCachedRegisterFresh(it->second, now))
            result[it->first] = RegisterReading{it->second.value, cachedRegisterAge(it->second, now)};
    }
    return result;
}

// The state of trigger index (0..23), kTriggerUnknown when its register is
// not cached.
std::uint8_t triggerStateOf(const ZelEndpointBackend& endpoint, int index, std::uint32_t now)
{
    // For trigger 9 the register is 122 + 9 / 4 = 124 and the shift is 6 - 2 * 1 = 4, so its state
    // is bits 5-4.
    const std::uint16_t reg = kFirstTriggerStateRegister + index / kTriggersPerRegister;
    const CachedRegister* entry = freshEntry(endpoint, RegisterKind::InputRegister, reg, now);
    if (entry == nullptr)
        return ZelEndpoint::kTriggerUnknown;
    // Trigger 4k + j sits in bits 7-6 of its register for j = 0, down to
    // bits 1-0 for j = 3.
    const int shift = 6 - 2 * (index % kTriggersPerRegister);
    return static_cast<std::uint8_t>((entry->value >> shift) & 0x03);
}

// A lockable model whose status says locked.
bool isLockedNow(const ZelEndpointBackend& endpoint, std::uint32_t now)
{
    const HdrBlock& header = endpoint.m_header;
    // An invalid header, or a model without kLockable, reads as unlocked whatever the status
    // register says.
    if (!header.isValid() || !findDeviceModel(header.modelCode()).hasCapability(DeviceCapability::kLockable))
        return false;
    const CachedRegister* status = freshEntry(endpoint, RegisterKind::InputRegister, kStatusRegister, now);
    // A status that is not fresh counts as unlocked.
    return status != nullptr && (status->value & kStatusLocked) != 0;
}

// The string's stored text, or null when none is stored.
const std::wstring* storedString(const ZelEndpointBackend& endpoint, std::int32_t id)
{
    auto found = endpoint.m_strings.find(id);
    return found != endpoint.m_strings.end() ? &found->second : nullptr;
}

bool isUnsupported(const std::wstring& text)
{
    // Compares the whole stored text with the three-character marker.
    return text == unsupportedStringMarker;
}

} // namespace

RegisterReadings ZelEndpoint::coils(std::uint16_t start, std::uint16_t count) const
{
    return readings(m_endpointId, RegisterKind::Coil, start, count);
}

RegisterReadings ZelEndpoint::inputRegisters(std::uint16_t start, std::uint16_t count) const
{
    return readings(m_endpointId, RegisterKind::InputRegister, start, count);
}

RegisterReadings ZelEndpoint::holdingRegisters(std::uint16_t start, std::uint16_t count) const
{
    return readings(m_endpointId, RegisterKind::HoldingRegister, start, count);
}

ZelEndpoint::SimStates ZelEndpoint::simStates() const
{
    // Built before locking so that every early return gives the same all-unknown array.
    SimStates unknown;
    unknown.fill(kUnknownByte);
    ZelEndpointLock lock(m_endpointId);
    if (!lock)
        return unknown;
    const std::uint32_t now = qv4::nowTickCount();
    SimStates states;
    for (std::uint16_t i = 0; i < kSimStateRegisters; ++i) {
        const CachedRegister* entry =
            freshEntry(*lock.endpoint(), RegisterKind::InputRegister, kFirstSimStateRegister + i, now);
        // All or nothing: one missing or stale register makes the whole array unknown rather than
        // a mix.
        if (entry == nullptr)
            return unknown;
        // High byte first: 0x1234 in register 202 gives states[0] = 0x12 and states[1] = 0x34.
        states[2 * i] = static_cast<std::uint8_t>(entry->value >> 8);
        states[2 * i + 1] = static_cast<std::uint8_t>(entry->value);
    }
    return states;
}

std::uint8_t ZelEndpoint::triggerState(int index) const
{
    // Checked before locking, so an out-of-range index gives kNoTrigger even for a device that is
    // gone.
    if (index < 0 || index >= algorithmCount())
        return kNoTrigger;
    ZelEndpointLock lock(m_endpointId);
    if (!lock)
        return kTriggerUnknown;
    return triggerStateOf(*lock.endpoint(), index, qv4::nowTickCount());
}

bool ZelEndpoint::isLocked() const
{
    ZelEndpointLock lock(m_endpointId);
    return lock && isLockedNow(*lock.endpoint(), qv4::nowTickCount());
}

ZelEndpoint::Listing ZelEndpoint::listing() const
{
    // Ties the listing's arrays to the backend's algorithm count.
    static_assert(std::tuple_size_v<decltype(Listing::rules)> == ZelEndpointBackend::kAlgorithmCount);
    Listing listing;
    ZelEndpointLock lock(m_endpointId);
    if (!lock) {
        // Gone: what each accessor gives for a device that is gone.
        listing.header = header();
        // Each accessor takes its own lock here; modbusAddress keeps kNoAddress and locked stays
        // false.
        for (int i = 0; i < algorithmCount(); ++i) {
            listing.rules[i] = algorithm(i);
            listing.triggerStates[i] = kTriggerUnknown;
        }
        return listing;
    }
    const ZelEndpointBackend& device = *lock.endpoint();
    // One time serves all 24 triggers and the lock test, so they agree on freshness.
    const std::uint32_t now = qv4::nowTickCount();
    listing.header = device.m_header;
    listing.modbusAddress = device.m_modbusAddress;
    for (int i = 0; i < algorithmCount(); ++i) {
        listing.rules[i] = device.m_algorithms[i];
        listing.triggerStates[i] = triggerStateOf(device, i, now);
    }
    listing.locked = isLockedNow(device, now);
    return listing;
}

std::wstring ZelEndpoint::deviceString(std::int32_t id) const
{
    ZelEndpointLock lock(m_endpointId);
    if (!lock)
        return {};
    const std::wstring* text = storedString(*lock.endpoint(), id);
    // The unsupported marker reads as an empty string, the same as a string never stored.
    return text != nullptr && !isUnsupported(*text) ? *text : std::wstring();
}

bool ZelEndpoint::hasString(std::int32_t id) const
{
    ZelEndpointLock lock(m_endpointId);
    if (!lock)
        return false;
    const std::wstring* text = storedString(*lock.endpoint(), id);
    // An absent string, a gone device and a refused string all give false.
    return text != nullptr && !isUnsupported(*text);
}

bool ZelEndpoint::isStringUnsupported(std::int32_t id) const
{
    ZelEndpointLock lock(m_endpointId);
    if (!lock)
        return false;
    const std::wstring* text = storedString(*lock.endpoint(), id);
    // Only the stored marker gives true; an unread string or a gone device gives false.
    return text != nullptr && isUnsupported(*text);
}

bool ZelEndpoint::mayHaveString(std::int32_t id) const
{
    // So this is also true for a string not yet read and for a device that is gone.
    return !isStringUnsupported(id);
}

bool ZelEndpoint::stringFits(std::int32_t id, const std::wstring& text) const
{
    // No lock is needed: the slot depends only on the id.
    DeviceStringSlot slot = deviceStringSlot(id);
    if (!slot.exists || hasControlCharacter(text))
        return false;
    // The check byte and the closing zero stay free.
    std::vector<std::uint8_t> room(slot.byteSize - 2u);
    // The text fits when encoding it into the shortened buffer succeeds.
    return encodeDeviceText(room.data(), room.data() + room.size(), text.c_str(), kDeviceTextCodePage);
}

std::vector<DeviceLogRecord> ZelEndpoint::logRecords(int first, int count) const
{
    // Rejected before locking: a negative first or a count of zero or less gives no records.
    if (first < 0 || count <= 0)
        return {};
    ZelEndpointLock lock(m_endpointId);
    // With no log collector yet, since the endpoint-created hook sets it, there are no records.
    if (!lock || !lock.endpoint()->m_logCollector)
        return {};
    return lock.endpoint()->m_logCollector->records(first, count);
}

bool ZelEndpoint::lastTriggerEvent(int index, std::uint32_t& start, std::uint32_t& end) const
{
    if (index < 0 || index >= algorithmCount())
        return false;
    ZelEndpointLock lock(m_endpointId);
    if (!lock || !lock.endpoint()->m_eventCollector)
        return false;
    TriggerEvent last = lock.endpoint()->m_eventCollector->lastEvent(static_cast<std::uint64_t>(index));
    // start and end are written only on this path; on a false return they keep what the caller
    // passed.
    start = last.start;
    end = last.end;
    return true;
}

char ZelEndpoint::inputUnit(std::uint16_t key) const
{
    ZelEndpointLock lock(m_endpointId);
    if (!lock)
        return 0;
    const ZelEndpointBackend& endpoint = *lock.endpoint();
    // The model comes from the header's code even when the header was not read.
    const DeviceModel& model = findDeviceModel(endpoint.m_header.modelCode());
    auto found = model.m_descriptors.find(key);
    if (found == model.m_descriptors.end())
        return 0;
    const InputDescriptor& descriptor = found->second;
    // A descriptor tied to an input gives that input block's unit; one with no valid input index
    // falls back to the temperature flag.
    if (isInputIndexValid(descriptor.inputIndex))
        return endpoint.m_inputs[descriptor.inputIndex].unit();
    return (descriptor.flags & DescriptorFlag::kTemperature) != 0 ? 'T' : 0;
}

namespace {

// Register keys 2..15 are the values of inputs 0..13.
constexpr std::uint16_t kFirstInputKey = 2;
// Key 5, for example, is input 3's value.
constexpr std::uint16_t kLastInputKey = 15;

bool isInputKey(std::uint16_t key)
{
    return key >= kFirstInputKey && key <= kLastInputKey;
}

} // namespace

InputScale ZelEndpoint::inputScale(std::uint16_t key) const
{
    char unit = InputScale::kNoUnit;
    // Other keys keep kNoUnit; an input key takes the unit from its input block copy, so key 2
    // takes it from input 0.
    if (isInputKey(key))
        unit = inputConfig(key - kFirstInputKey).unit();
    return InputScale::forKey(key, unit);
}

bool ZelEndpoint::isInputScaleRead(std::uint16_t key) const
{
    // Key 20 gives true without any lock, while key 5 asks whether input 3's block was read.
    return !isInputKey(key) || isInputRead(key - kFirstInputKey);
}
