#include "ZelHost/ZelLogCollector.h"

#include "ZelHost/LogCacheFile.h"
#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"

namespace {

// Modbus addresses of devices whose log is read.
constexpr std::uint8_t kFirstAddress = 1;
constexpr std::uint8_t kLastAddress = 250;

std::string pageRequest(std::uint8_t address, std::int32_t page)
{
    return "?LOG@" + std::to_string(address) + "#" + std::to_string(page);
}

bool isKnown(std::int64_t absTime)
{
    return absTime != 0;
}

// The collector's order: by key; records of one key by their times when
// both are known, else by sequence number across its 16-bit wrap.
bool sortsBefore(const DeviceLogRecord& a, const DeviceLogRecord& b)
{
    if (a.m_key != b.m_key)
        return a.m_key < b.m_key;
    if (isKnown(a.m_absTime) && isKnown(b.m_absTime))
        return a.m_absTime < b.m_absTime;
    return (static_cast<std::uint16_t>(a.sequence() - b.sequence()) & 0x8000) != 0;
}

} // namespace

ZelLogCollector::ZelLogCollector(std::uint8_t address) : m_address(address) {}

ZelLogCollector::~ZelLogCollector()
{
    if (m_dirty)
        save();
}

bool ZelLogCollector::addRecord(const std::uint8_t* bytes)
{
    const DeviceLogRecord record = DeviceLogRecord::fromDevice(bytes);
    if (isDuplicate(record))
        return false;
    insert(record);
    fillTimes();
    m_dirty = true;
    m_saveTimer.start();
    return true;
}

bool ZelLogCollector::isDuplicate(const DeviceLogRecord& record) const
{
    for (const DeviceLogRecord& held : m_records) {
        if (held.timeWord() == record.timeWord() && held.sequence() == record.sequence() &&
            held.eventCode() == record.eventCode())
            return true;
    }
    return false;
}

// After the last held record that does not sort after it.
void ZelLogCollector::insert(const DeviceLogRecord& record)
{
    std::size_t position = m_records.size();
    while (position > 0 && sortsBefore(record, m_records[position - 1]))
        --position;
    m_records.insert(m_records.begin() + static_cast<std::ptrdiff_t>(position), record);
}

// Records without a time of their own take it from the record before them,
// while keys run on one by one: a device start (event 64) or a record with
// its own time is the base, and the millisecond counters count from it. A
// missing RTC (event 20) ends the walk.
void ZelLogCollector::fillTimes()
{
    bool haveBase = false;
    std::int64_t baseTime = 0;
    std::uint32_t baseWord = 0;
    bool havePrevious = false;
    std::int32_t previousKey = 0;
    for (DeviceLogRecord& r : m_records) {
        if (r.eventCode() == LogEventCode::kNoRtc)
            break;
        const bool follows = havePrevious && r.m_key == previousKey + 1;
        previousKey = r.m_key;
        havePrevious = true;
        if (r.eventCode() == LogEventCode::kDeviceStart) {
            haveBase = isKnown(r.m_absTime);
            baseTime = r.m_absTime;
            baseWord = r.timeWord();
            continue;
        }
        if (!follows)
            haveBase = false;
        if (!haveBase && isKnown(r.m_absTime)) {
            haveBase = true;
            baseTime = r.m_absTime;
            baseWord = r.timeWord();
        } else if (haveBase && !isKnown(r.m_absTime)) {
            r.m_absTime = baseTime + static_cast<std::uint32_t>(r.timeWord() - baseWord) / 1000;
        }
    }
}

void ZelLogCollector::onPageResult(bool added)
{
    if (added)
        return;
    if (m_state == kLoading) {
        startPolling();
    } else if (m_state == kPolling) {
        m_page = 0;
        m_pageTimer.start();
    }
}

void ZelLogCollector::startFetch()
{
    if (m_state == kLoading)
        return;
    m_state = kLoading;
    m_page = 0;
    m_pageTimer.start();
}

// Loading is over: from now on only new records are looked for.
void ZelLogCollector::startPolling()
{
    m_state = kPolling;
    m_page = 0;
    m_pageTimer.start();
    fillTimes();
    if (m_dirty)
        save();
}

std::string ZelLogCollector::nextRequest()
{
    if (m_saveTimer.periodElapsed(kSaveDelayMs) && m_dirty)
        save();
    if (m_address < kFirstAddress || m_address > kLastAddress)
        return {};
    if (m_state == kLoading && m_pageTimer.periodElapsed(kLoadPagePeriodMs)) {
        if (++m_page <= kLastPage)
            return pageRequest(m_address, m_page);
        startPolling();
    } else if (m_state == kPolling && m_pageTimer.periodElapsed(kPollPagePeriodMs)) {
        if (++m_page <= kLastPage)
            return pageRequest(m_address, m_page);
        m_page = 0;
    }
    return {};
}

void ZelLogCollector::setSerial(std::uint32_t serial)
{
    if (serial == m_serial)
        return;
    if (m_serial != kNoSerial) {
        if (m_dirty)
            save();
        m_records.clear();
        m_cachePath.clear();
        m_loaded = false;
        m_dirty = false;
        m_saveTimer.stop();
    }
    m_serial = serial;
}

bool ZelLogCollector::load(const std::wstring& path)
{
    m_cachePath = path;
    m_records.clear();
    m_loaded = false;
    m_dirty = false;
    if (!readLogCacheFile(path, m_records))
        return false;
    m_loaded = true;
    return true;
}

bool ZelLogCollector::save()
{
    if (m_cachePath.empty())
        return false;
    if (!writeLogCacheFile(m_cachePath, titleLine(), m_records))
        return false;
    m_dirty = false;
    return true;
}

std::wstring ZelLogCollector::titleLine() const
{
    return qv4::format(L"# %1 ID=%2", findDeviceModel(m_modelCode).m_name,
                       qv4::decimalText(static_cast<std::uint32_t>(m_address)));
}

std::vector<DeviceLogRecord> ZelLogCollector::records(int first, int count) const
{
    std::vector<DeviceLogRecord> out;
    const auto size = static_cast<std::ptrdiff_t>(m_records.size());
    if (first < 0 || count <= 0 || first >= size)
        return out;
    for (std::ptrdiff_t i = size - 1 - first; i >= 0 && static_cast<int>(out.size()) < count; --i)
        out.push_back(m_records[static_cast<std::size_t>(i)]);
    return out;
}
