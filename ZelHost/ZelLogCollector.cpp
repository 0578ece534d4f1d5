#include "ZelHost/ZelLogCollector.h"

#include <utility>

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

// The wraps of the sequence number that a held record's key counts.
std::int64_t wrapsOf(const DeviceLogRecord& held)
{
    return held.m_key / DeviceLogRecord::kKeyStep >> 16; // floor, also below 0
}

std::int32_t keyOf(std::int64_t wraps, std::uint16_t sequence)
{
    return static_cast<std::int32_t>((wraps * kSequencesPerWrap + sequence) * DeviceLogRecord::kKeyStep);
}

// The key of a record with this sequence number, placed by its 16-bit
// wrap-aware difference to a held record: when it lies behind the held one
// but its sequence number is larger, or ahead but smaller, the counter
// wrapped between the two. Past 2047 wraps (over 130 million events) the
// key no longer fits its 32 bits and wraps around.
std::int32_t keyNear(std::uint16_t sequence, const DeviceLogRecord& held)
{
    const auto ahead = static_cast<std::int16_t>(sequence - held.sequence());
    std::int64_t wraps = wrapsOf(held);
    if (ahead < 0 && sequence > held.sequence())
        --wraps;
    else if (ahead > 0 && sequence < held.sequence())
        ++wraps;
    return keyOf(wraps, sequence);
}

// The key of a record that begins a history after the newest held record:
// its sequence number counted one wrap above it.
std::int32_t keyAbove(std::uint16_t sequence, const DeviceLogRecord& newest)
{
    return keyOf(wrapsOf(newest) + 1, sequence);
}

// The time word counts milliseconds since the device started, rather than
// holding a packed date: the records after it may count from it.
bool countsMilliseconds(const DeviceLogRecord& r)
{
    return (r.flags() & DeviceLogRecord::kFlagPackedTime) == 0;
}

} // namespace

ZelLogCollector::ZelLogCollector(std::uint8_t address) : m_address(address) {}

// A file that could not be read is tried once more before the save.
ZelLogCollector::~ZelLogCollector()
{
    m_loadPath.clear();
    requestSave();
    for (int round = 0; round < 2 && hasCacheWork(); ++round)
        runCacheWork();
}

bool ZelLogCollector::addRecord(const std::uint8_t* bytes)
{
    bool added = false;
    store(DeviceLogRecord::fromDevice(bytes), added);
    return added;
}

bool ZelLogCollector::onPageRecord(const std::uint8_t* bytes)
{
    DeviceLogRecord record = DeviceLogRecord::fromDevice(bytes);
    if (showsRestartedNumbering(record)) {
        // One reply alone may be a stray: page 1 is asked again, and only a
        // second such answer starts the new history.
        if (!std::exchange(m_restartSeen, true)) {
            m_pageShowedRestart = true;
            return false;
        }
        m_restartSeen = false;
        record.m_key = keyAbove(record.sequence(), m_records.back());
        keep(record);
        m_pageKey = record.m_key;
        return true;
    }
    if (m_askedPage == 1)
        m_restartSeen = false;
    bool added = false;
    m_pageKey = store(record, added);
    return added;
}

// Page 1 holds the device's newest record. One that is older than the
// newest held record and not held itself shows that the device numbers its
// records afresh: it cleared its log.
bool ZelLogCollector::showsRestartedNumbering(const DeviceLogRecord& record) const
{
    if (m_askedPage != 1 || m_askedRound != m_round || !m_walk.isRunning() || m_walk.page() != 1
        || m_records.empty() || findHeld(record) != nullptr)
        return false;
    return keyNear(record.sequence(), m_records.back()) < m_records.back().m_key;
}

std::int32_t ZelLogCollector::store(DeviceLogRecord record, bool& added)
{
    if (const DeviceLogRecord* held = findHeld(record)) {
        added = false;
        return held->m_key;
    }
    if (!m_records.empty())
        record.m_key = keyNear(record.sequence(), m_records.back());
    keep(record);
    added = true;
    return record.m_key;
}

void ZelLogCollector::keep(const DeviceLogRecord& record)
{
    insert(record);
    fillTimes();
    if (!m_dirty)
        m_saveTimer.start();
    m_dirty = true;
    if (m_walk.isRunning())
        ++m_roundAdded;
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

// Records whose time word is the device's millisecond counter take their
// time from the last record before them that has one, while the sequence
// numbers in between follow one by one: a device start (event 64), or a
// record with a time of its own whose word is the counter, is the base the
// counters count from. A gap or a device start ends a base; a missing RTC
// (event 20) ends the walk.
void ZelLogCollector::fillTimes()
{
    bool haveBase = false;
    std::int64_t baseTime = 0;
    std::uint32_t baseWord = 0;
    std::optional<std::int32_t> previousKey;
    for (DeviceLogRecord& r : m_records) {
        if (r.eventCode() == LogEventCode::kNoRtc)
            break;
        const bool follows = previousKey && r.m_key == *previousKey + DeviceLogRecord::kKeyStep;
        previousKey = r.m_key;
        if (!follows || r.eventCode() == LogEventCode::kDeviceStart)
            haveBase = false;
        if (!countsMilliseconds(r))
            continue;
        if (!isKnown(r.m_absTime)) {
            if (haveBase)
                r.m_absTime = baseTime + static_cast<std::uint32_t>(r.timeWord() - baseWord) / 1000;
        } else if (!haveBase) {
            haveBase = true;
            baseTime = r.m_absTime;
            baseWord = r.timeWord();
        }
    }
}

void ZelLogCollector::onPageDone(std::int32_t page, LogPageReply reply)
{
    const std::optional<std::int32_t> key = std::exchange(m_pageKey, std::nullopt);
    const bool showedRestart = std::exchange(m_pageShowedRestart, false);
    if (m_askedPage == 0 || page != m_askedPage)
        return;
    m_askedPage = 0;
    if (m_askedRound != m_round || !m_walk.isRunning())
        return;
    switch (reply) {
    case LogPageReply::kAnswered:
        if (key)
            m_walk.onRecord(*key, m_records);
        else if (!showedRestart) // a damaged page, or one of another device
            m_walk.onFailed();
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
    case LogPageReply::kNotSent:
        break; // the page is asked again
    }
    if (!m_walk.isRunning())
        endRound();
}

void ZelLogCollector::startFetch()
{
    if (m_state == kLoading)
        return;
    m_state = kLoading;
    beginRound();
    m_pageTimer.start();
}

// Every round of a download looks for the newest 255 records.
void ZelLogCollector::beginRound()
{
    ++m_round;
    m_roundAdded = 0;
    m_restartSeen = false;
    m_walk.start(m_state == kLoading);
}

// A download is over when a round found nothing it wanted missing: it is
// saved, and polling begins. A round that left records missing but brought
// some is followed by the next at the loading pace; else the next begins one
// poll period from now.
void ZelLogCollector::endRound()
{
    m_pageTimer.start();
    const bool foundAll = m_walk.foundAll();
    m_roundPauseMs = !foundAll && m_roundAdded > 0 ? kLoadPagePeriodMs : kPollPeriodMs;
    if (!foundAll || m_state != kLoading)
        return;
    m_state = kPolling;
    requestSave();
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
        if (!m_pageTimer.periodElapsed(m_roundPauseMs))
            return {};
        beginRound();
    }
    m_askedPage = m_walk.page();
    m_askedRound = m_round;
    m_pageKey.reset();
    m_pageShowedRestart = false;
    return pageRequest(m_address, m_askedPage);
}

void ZelLogCollector::saveWhenDue()
{
    if (m_dirty && m_saveTimer.isRunning() && m_saveTimer.elapsedMs() >= kSaveDelayMs)
        m_saveDue = true;
}

void ZelLogCollector::setSerial(std::uint32_t serial)
{
    if (serial == m_serial)
        return;
    if (m_serial != kNoSerial) {
        // Records that came before the device's file was read would stand
        // in for the whole file: they are not saved over it.
        if (m_dirty && !m_cachePath.empty() && m_loadPath.empty() && !m_fileUnread)
            m_earlierDeviceSaves.push_back(unsavedRecords(false));
        m_records.clear();
        m_cachePath.clear();
        m_loadPath.clear();
        m_loaded = false;
        m_fileUnread = false;
        m_dirty = false;
        m_saveDue = false;
        m_saveTimer.stop();
        m_pageKey.reset();
        m_pageShowedRestart = false;
        const bool reading = m_walk.isRunning();
        m_walk.forget();
        if (reading)
            beginRound();
    }
    m_serial = serial;
}

void ZelLogCollector::requestLoad(const std::wstring& path)
{
    m_cachePath = path;
    m_loadPath = path;
    m_records.clear();
    m_loaded = false;
    m_fileUnread = false;
    m_dirty = false;
    m_saveDue = false;
    m_saveTimer.stop();
}

void ZelLogCollector::requestSave()
{
    if (m_dirty)
        m_saveDue = true;
}

bool ZelLogCollector::hasCacheWork() const
{
    return !m_earlierDeviceSaves.empty() || !m_loadPath.empty() || heldSaveDue();
}

bool ZelLogCollector::heldSaveDue() const
{
    return m_saveDue && m_dirty && !m_cachePath.empty();
}

// A save of the held device waits until its file was read: it would write
// over the records the file holds. A file that could not be read is read
// again when the save is due, and the save follows with the next work.
LogCacheWork ZelLogCollector::takeCacheWork()
{
    LogCacheWork work;
    work.saves = std::exchange(m_earlierDeviceSaves, {});
    work.loadPath = std::exchange(m_loadPath, {});
    if (!work.loadPath.empty() || !heldSaveDue())
        return work;
    if (m_fileUnread)
        work.loadPath = m_cachePath;
    else
        work.saves.push_back(takeHeldSave());
    return work;
}

LogCacheWork::Save ZelLogCollector::takeHeldSave()
{
    m_dirty = false;
    m_saveDue = false;
    m_saveTimer.stop();
    return unsavedRecords(true);
}

LogCacheWork::Save ZelLogCollector::unsavedRecords(bool ofHeldDevice) const
{
    return LogCacheWork::Save{m_cachePath, titleLine(), m_records, ofHeldDevice};
}

// A failed save of the held device is tried again one delay later.
void ZelLogCollector::finishCacheWork(const LogCacheWork& work, LogCacheOutcome outcome)
{
    for (std::size_t i = 0; i < work.saves.size() && i < outcome.written.size(); ++i) {
        if (!work.saves[i].ofHeldDevice || outcome.written[i])
            continue;
        if (!m_dirty)
            m_saveTimer.start();
        m_dirty = true;
    }
    if (!work.loadPath.empty())
        finishLoad(outcome);
}

// Records that arrived while the file was read go on from it.
void ZelLogCollector::finishLoad(LogCacheOutcome& outcome)
{
    std::deque<DeviceLogRecord> arrived;
    arrived.swap(m_records);
    m_records = std::move(outcome.records);
    orderAcrossWraps();
    m_loaded = outcome.read == LogCacheRead::kRead;
    m_fileUnread = outcome.read == LogCacheRead::kUnreadable;
    for (DeviceLogRecord r : arrived) {
        r.m_key = plainKey(r);
        bool added = false;
        store(r, added);
    }
}

void ZelLogCollector::runCacheWork()
{
    const LogCacheWork work = takeCacheWork();
    finishCacheWork(work, doLogCacheWork(work));
}

bool ZelLogCollector::load(const std::wstring& path)
{
    requestLoad(path);
    runCacheWork();
    return m_loaded;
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
    if (m_cachePath.empty() || !m_loadPath.empty() || m_fileUnread)
        return false;
    LogCacheWork work;
    work.saves.push_back(takeHeldSave());
    const LogCacheOutcome outcome = doLogCacheWork(work);
    const bool written = outcome.written.front();
    finishCacheWork(work, outcome);
    return written;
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
