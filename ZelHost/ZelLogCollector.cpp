#include "ZelHost/ZelLogCollector.h"

#include <utility>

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

// True once ms passed since the timer's start, which then moves on by ms:
// pages keep their average pace when one goes out late. A timer more than a
// period behind (after a slow page) moves to now, so no burst follows.
bool paceElapsed(qv4::Stopwatch& timer, std::int32_t ms)
{
    if (timer.isRunning() && timer.elapsedMs() >= 2 * ms)
        timer.startAgo(ms);
    return timer.periodElapsed(ms);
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

constexpr std::int64_t kSequencesPerWrap = 65536;

// The key a record made from device bytes starts with: no wrap counted.
std::int32_t plainKey(const DeviceLogRecord& r)
{
    return static_cast<std::int32_t>(r.sequence()) * DeviceLogRecord::kKeyStep;
}

// The key of a record with this sequence number, placed by its 16-bit
// wrap-aware difference to a held record: when it lies behind the held one
// but its sequence number is larger, or ahead but smaller, the counter
// wrapped between the two. Past 2047 wraps (over 130 million events) the
// key no longer fits its 32 bits and wraps around.
std::int32_t keyNear(std::uint16_t sequence, const DeviceLogRecord& held)
{
    const std::int64_t heldWraps = held.m_key / DeviceLogRecord::kKeyStep >> 16; // floor, also below 0
    const auto ahead = static_cast<std::int16_t>(sequence - held.sequence());
    std::int64_t wraps = heldWraps;
    if (ahead < 0 && sequence > held.sequence())
        --wraps;
    else if (ahead > 0 && sequence < held.sequence())
        ++wraps;
    return static_cast<std::int32_t>((wraps * kSequencesPerWrap + sequence) * DeviceLogRecord::kKeyStep);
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
    bool added = false;
    store(DeviceLogRecord::fromDevice(bytes), added);
    return added;
}

bool ZelLogCollector::onPageRecord(const std::uint8_t* bytes)
{
    bool added = false;
    m_pageKey = store(DeviceLogRecord::fromDevice(bytes), added);
    return added;
}

std::int32_t ZelLogCollector::store(DeviceLogRecord record, bool& added)
{
    if (const DeviceLogRecord* held = findHeld(record)) {
        added = false;
        return held->m_key;
    }
    if (!m_records.empty())
        record.m_key = keyNear(record.sequence(), m_records.back());
    insert(record);
    fillTimes();
    if (!m_dirty)
        m_saveTimer.start();
    m_dirty = true;
    added = true;
    return record.m_key;
}

const DeviceLogRecord* ZelLogCollector::findHeld(const DeviceLogRecord& record) const
{
    const std::uint64_t identity = record.identity();
    for (const DeviceLogRecord& held : m_records) {
        if (held.identity() == identity)
            return &held;
    }
    return nullptr;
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

void ZelLogCollector::onPageDone(std::int32_t page, LogPageReply reply)
{
    const std::optional<std::int32_t> key = std::exchange(m_pageKey, std::nullopt);
    if (m_askedPage == 0 || page != m_askedPage)
        return;
    m_askedPage = 0;
    if (m_askedRound != m_round || !m_walk.isRunning())
        return;
    switch (reply) {
    case LogPageReply::kAnswered:
        if (key)
            m_walk.onRecord(*key, m_records);
        else
            m_walk.onFailed(); // a damaged page, or one of another device
        break;
    case LogPageReply::kNoSuchPage:
        m_walk.onNoSuchPage();
        break;
    case LogPageReply::kFailed:
        m_walk.onFailed();
        break;
    case LogPageReply::kSilent:
        m_walk.onSilent();
        break;
    }
    if (!m_walk.isRunning())
        endRound();
}

void ZelLogCollector::startFetch()
{
    if (m_state == kLoading)
        return;
    m_state = kLoading;
    beginRound(true);
    m_pageTimer.start();
}

void ZelLogCollector::beginRound(bool download)
{
    ++m_round;
    m_walk.start(download);
}

// A download is over when its first round is: it is saved, and polling
// begins. The next round starts one poll period from now.
void ZelLogCollector::endRound()
{
    m_pageTimer.start();
    if (m_state != kLoading)
        return;
    m_state = kPolling;
    if (m_dirty)
        save();
}

std::string ZelLogCollector::nextRequest()
{
    saveWhenDue();
    if (m_address < kFirstAddress || m_address > kLastAddress || m_state == kIdle || m_askedPage != 0)
        return {};
    if (m_walk.isRunning()) {
        if (!paceElapsed(m_pageTimer, kLoadPagePeriodMs))
            return {};
    } else {
        if (!m_pageTimer.periodElapsed(kPollPeriodMs))
            return {};
        beginRound(false);
    }
    m_askedPage = m_walk.page();
    m_askedRound = m_round;
    m_pageKey.reset();
    return pageRequest(m_address, m_askedPage);
}

// A failed save is tried again one delay later.
void ZelLogCollector::saveWhenDue()
{
    if (m_dirty && m_saveTimer.isRunning() && m_saveTimer.elapsedMs() >= kSaveDelayMs && !save())
        m_saveTimer.start();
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
        m_pageKey.reset();
        const bool reading = m_walk.isRunning();
        m_walk.forget();
        if (reading)
            beginRound(m_state == kLoading);
    }
    m_serial = serial;
}

bool ZelLogCollector::load(const std::wstring& path)
{
    m_cachePath = path;
    m_records.clear();
    m_loaded = false;
    m_dirty = false;
    m_saveTimer.stop();
    if (!readLogCacheFile(path, m_records))
        return false;
    orderAcrossWraps();
    m_loaded = true;
    return true;
}

// Files written before keys counted wraps hold plain keys on both sides of
// a wrap, the records after it first. Plain keys are worked out again in
// file order, each next to the newest record before it; only when one
// changes are the records put in order, so a file's own order stays.
void ZelLogCollector::orderAcrossWraps()
{
    bool changed = false;
    const DeviceLogRecord* newest = nullptr;
    for (DeviceLogRecord& r : m_records) {
        if (newest != nullptr && r.m_key == plainKey(r)) {
            const std::int32_t key = keyNear(r.sequence(), *newest);
            changed = changed || key != r.m_key;
            r.m_key = key;
        }
        if (newest == nullptr || r.m_key > newest->m_key)
            newest = &r;
    }
    if (!changed)
        return;
    std::deque<DeviceLogRecord> fileOrder;
    fileOrder.swap(m_records);
    for (const DeviceLogRecord& r : fileOrder)
        insert(r);
}

bool ZelLogCollector::save()
{
    if (m_cachePath.empty())
        return false;
    if (!writeLogCacheFile(m_cachePath, titleLine(), m_records))
        return false;
    m_dirty = false;
    m_saveTimer.stop();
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
