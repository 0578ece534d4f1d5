#include "ZelHost/ZelLogCollector.h"

#include <algorithm>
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

constexpr std::int32_t kWrapKeys = static_cast<std::int32_t>(kSequencesPerWrap * DeviceLogRecord::kKeyStep);

// The time word counts milliseconds since the device started, rather than
// holding a packed date: the records after it may count from it.
bool countsMilliseconds(const DeviceLogRecord& r)
{
    return (r.flags() & DeviceLogRecord::kFlagPackedTime) == 0;
}

} // namespace

ZelLogCollector::ZelLogCollector(std::uint8_t address) : m_address(address) {}

ZelLogCollector::~ZelLogCollector()
{
    requestSave();
    runFinalCacheWork();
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
    if (contradictsHistory(record)) {
        // One reply alone may be a stray: the page is asked again, and only
        // a second such answer starts the new history.
        if (!std::exchange(m_contradictionSeen, true)) {
            m_pageContradicted = true;
            return false;
        }
        m_contradictionSeen = false;
        startNewHistory(record);
        return true;
    }
    m_contradictionSeen = false;
    bool added = false;
    const std::int32_t key = store(record, added);
    m_pageRecord = PageRecord{key};
    return added;
}

// A page the walk asked for holds a record that is not held and that the
// held history cannot hold: page 1 (the device's newest record) older than
// the newest held record, or a record of the same number as a held one that
// is another record. The device numbers its records afresh: it cleared its
// log, while the collector polled it or while nobody read it.
bool ZelLogCollector::contradictsHistory(const DeviceLogRecord& record) const
{
    if (m_askedPage == 0 || m_askedRound != m_round || !m_walk.isRunning() || m_walk.page() != m_askedPage
        || m_records.empty() || findHeld(record) != nullptr)
        return false;
    const std::int32_t key = keyNear(record.sequence(), m_records.back());
    if (m_askedPage == 1 && key < m_records.back().m_key)
        return true;
    const auto sameKey = std::lower_bound(m_records.begin(), m_records.end(), key,
                                          [](const DeviceLogRecord& r, std::int32_t k) { return r.m_key < k; });
    return sameKey != m_records.end() && sameKey->m_key == key;
}

// The new history is counted one wrap above the old one. Where a download
// found it at the newest record held before it began, the records it read
// above that one are of the new history too; and all of the new history is
// wanted, not only the newest records of when the download began.
void ZelLogCollector::startNewHistory(DeviceLogRecord record)
{
    const std::int32_t key = keyNear(record.sequence(), m_records.back());
    if (m_walk.isJunction(key)) {
        for (DeviceLogRecord& r : m_records) {
            if (r.m_key > key)
                r.m_key += kWrapKeys;
        }
        record.m_key = key + kWrapKeys;
    } else {
        record.m_key = keyAbove(record.sequence(), m_records.back());
    }
    m_walk.onNewHistory();
    m_fetch.open = false;
    keep(record);
    m_pageRecord = PageRecord{record.m_key};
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
    m_cache.noteUnsaved();
    if (m_walk.isRunning())
        ++m_roundAdded;
}

const DeviceLogRecord* ZelLogCollector::findHeld(const DeviceLogRecord& record) const
{
    const std::optional<std::size_t> position = positionOf(record.identity());
    return position ? &m_records[*position] : nullptr;
}

// Newest first: the records looked for are mostly the newest.
std::optional<std::size_t> ZelLogCollector::positionOf(std::uint64_t identity) const
{
    for (std::size_t i = m_records.size(); i > 0; --i) {
        if (m_records[i - 1].identity() == identity)
            return i - 1;
    }
    return std::nullopt;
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
    const std::optional<PageRecord> record = std::exchange(m_pageRecord, std::nullopt);
    const bool contradicted = std::exchange(m_pageContradicted, false);
    if (m_askedPage == 0 || page != m_askedPage)
        return;
    m_askedPage = 0;
    if (m_askedRound != m_round || !m_walk.isRunning())
        return;
    if (reply != LogPageReply::kNotSent)
        noteFetchRead(page, record);
    switch (reply) {
    case LogPageReply::kAnswered:
        if (record)
            m_walk.onRecord(record->key, m_records);
        else if (!contradicted) // a damaged page, or one of another device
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

// A record is known to have been on the device when the download was asked
// for when the device's own times show it logged at least as long before the
// newest record of a page's read as that read's answer came after the ask;
// or when a first page answered within a moment of the ask showed it. The
// newest of them sets the wanted range: records logged while the first
// pages waited in the queue or on the line stay wanted, together with the
// newest 255 before them. What a read shows is told once the records below
// its newest one are held.
void ZelLogCollector::noteFetchRead(std::int32_t page, const std::optional<PageRecord>& record)
{
    if (!m_fetch.open)
        return;
    const std::int32_t afterAskMs = m_fetch.sinceAsk.elapsedMs();
    const bool firstRead = std::exchange(m_fetch.firstRead, false);
    if (record) {
        // The newest held record that the device held at the read.
        const std::int64_t newestThen = record->key + static_cast<std::int64_t>(page - 1) * DeviceLogRecord::kKeyStep;
        const auto newer = std::upper_bound(m_records.begin(), m_records.end(), newestThen,
                                            [](std::int64_t k, const DeviceLogRecord& r) { return k < r.m_key; });
        if (newer != m_records.begin()) {
            std::vector<FetchMoment::Sighting>& sightings = m_fetch.sightings;
            if (sightings.size() >= FetchMoment::kMaxSightings)
                sightings.erase(sightings.begin());
            sightings.push_back({std::prev(newer)->m_key, firstRead && afterAskMs <= kAskMomentMs ? 0 : afterAskMs});
        }
    }
    std::erase_if(m_fetch.sightings, [this](const FetchMoment::Sighting& s) { return tellSighting(s); });
}

// True once the sighting told all it can.
bool ZelLogCollector::tellSighting(const FetchMoment::Sighting& sighting)
{
    const auto at = std::lower_bound(m_records.begin(), m_records.end(), sighting.key,
                                     [](const DeviceLogRecord& r, std::int32_t k) { return r.m_key < k; });
    if (at == m_records.end() || at->m_key != sighting.key)
        return true;
    bool untold = false;
    const std::optional<std::size_t> atAsk
        = newestLoggedBefore(static_cast<std::size_t>(at - m_records.begin()), sighting.afterAskMs, untold);
    if (atAsk)
        m_walk.noteNewestAtFetch(m_records[*atAsk].m_key);
    return !untold;
}

// The newest held record at or before position `later` that the device
// logged at least ms before the one there, by the device's own times: its
// millisecond counter while it did not restart, else the dates while its
// clock was not set. Untold while a number on the way down is not held.
std::optional<std::size_t> ZelLogCollector::newestLoggedBefore(std::size_t later, std::int32_t ms, bool& untold) const
{
    untold = false;
    if (ms <= 0)
        return later;
    const DeviceLogRecord& last = m_records[later];
    bool counters = countsMilliseconds(last);
    bool dates = isKnown(last.m_absTime);
    for (std::size_t i = later; i-- > 0;) {
        const DeviceLogRecord& r = m_records[i];
        const DeviceLogRecord& next = m_records[i + 1];
        if (next.m_key != r.m_key + DeviceLogRecord::kKeyStep) {
            untold = true;
            return std::nullopt;
        }
        counters = counters && next.eventCode() != LogEventCode::kDeviceStart;
        dates = dates && next.eventCode() != LogEventCode::kClockSet;
        if (!counters && !dates)
            return std::nullopt;
        if (counters && countsMilliseconds(r)
            && static_cast<std::uint32_t>(last.timeWord() - r.timeWord()) >= static_cast<std::uint32_t>(ms))
            return i;
        // Whole seconds, truncated.
        if (dates && isKnown(r.m_absTime) && (last.m_absTime - r.m_absTime - 1) * 1000 >= ms)
            return i;
    }
    untold = true; // the oldest held: older ones may come
    return std::nullopt;
}

void ZelLogCollector::startFetch()
{
    if (m_state == kLoading)
        return;
    m_state = kLoading;
    m_fetch = FetchMoment{};
    m_fetch.open = true;
    m_fetch.sinceAsk.start();
    m_walk.beginDownload(m_records.empty() ? std::nullopt : std::optional<std::int64_t>(m_records.back().m_key));
    beginRound();
    m_pageTimer.start();
}

// A round from page 1: of the download, or of polling.
void ZelLogCollector::beginRound()
{
    ++m_round;
    m_roundAdded = 0;
    m_contradictionSeen = false;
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
    m_fetch.open = false;
    requestSave();
}

std::string ZelLogCollector::nextRequest()
{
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
    m_pageRecord.reset();
    m_pageContradicted = false;
    return pageRequest(m_address, m_askedPage);
}

void ZelLogCollector::setSerial(std::uint32_t serial)
{
    if (serial == m_serial)
        return;
    if (m_serial != kNoSerial) {
        // Records that came before the device's file was read would stand
        // in for the whole file: they are not saved over it.
        if (m_cache.stage() == LogCacheState::Stage::kRead && m_cache.hasUnsaved())
            m_owedSaves.push_back({LogCacheState::owedSave(m_cache.path()), titleLine(), m_records});
        m_records.clear();
        m_cache = LogCacheState{};
        m_pageRecord.reset();
        m_pageContradicted = false;
        m_fetch.open = false;
        const bool reading = m_walk.isRunning();
        m_walk.forget();
        if (reading)
            beginRound();
    }
    m_serial = serial;
}

void ZelLogCollector::requestLoad(const std::wstring& path)
{
    m_cache = LogCacheState::unread(path);
    m_records.clear();
}

void ZelLogCollector::requestSave()
{
    m_cache.saveSoon();
}

bool ZelLogCollector::hasCacheWork() const
{
    for (const OwedSave& owed : m_owedSaves) {
        if (owed.file.saveDue(false))
            return true;
    }
    return readDue(false) || m_cache.saveDue(false);
}

bool ZelLogCollector::owesCacheWork() const
{
    return !m_owedSaves.empty() || (m_cache.stage() != LogCacheState::Stage::kNoFile && m_cache.hasUnsaved());
}

bool ZelLogCollector::owesSaveTo(const std::wstring& path) const
{
    return std::any_of(m_owedSaves.begin(), m_owedSaves.end(),
                       [&](const OwedSave& owed) { return owed.file.path() == path; });
}

// An owed save to the file that is to be read lands first (the same device
// came back): the read then finds the records it brings.
bool ZelLogCollector::readDue(bool final) const
{
    return m_cache.readDue(final) && !owesSaveTo(m_cache.path());
}

LogCacheWork ZelLogCollector::takeCacheWork(bool final)
{
    LogCacheWork work;
    work.waitForHeldFiles = final;
    // A collector about to go reads its file only to save over it.
    const bool read = readDue(final) && (!final || m_cache.hasUnsaved());
    for (auto owed = m_owedSaves.begin(); owed != m_owedSaves.end();) {
        if (!owed->file.saveDue(final)) {
            ++owed;
            continue;
        }
        work.saves.push_back({owed->file.path(), owed->title, std::move(owed->records)});
        owed = m_owedSaves.erase(owed);
    }
    if (read) {
        work.loadPath = m_cache.path();
    } else if (m_cache.saveDue(final)) {
        work.saves.push_back({m_cache.path(), titleLine(), m_records});
        m_cache.saveTaken();
    }
    return work;
}

void ZelLogCollector::finishCacheWork(const LogCacheWork& work, LogCacheOutcome outcome)
{
    for (std::size_t i = 0; i < work.saves.size() && i < outcome.written.size(); ++i)
        finishSave(work.saves[i], outcome.written[i]);
    if (!work.loadPath.empty() && work.loadPath == m_cache.path()
        && m_cache.stage() == LogCacheState::Stage::kUnread) {
        m_cache.readDone(outcome.read);
        if (outcome.read != LogCacheRead::kUnreadable)
            finishLoad(outcome);
    }
}

// A save that failed is tried again later: as the held device's save while
// the collector still holds that file, else as a save owed to it.
void ZelLogCollector::finishSave(const LogCacheWork::Save& save, bool written)
{
    if (save.path == m_cache.path() && m_cache.stage() == LogCacheState::Stage::kRead) {
        m_cache.saveDone(written);
        return;
    }
    if (written)
        return;
    OwedSave owed{LogCacheState::owedSave(save.path), save.title, save.records};
    owed.file.saveDone(false);
    m_owedSaves.push_back(std::move(owed));
}

// Records that arrived while the file was read go on from it. A download
// under way checks that the device's log goes on from the file's newest
// record.
void ZelLogCollector::finishLoad(LogCacheOutcome& outcome)
{
    std::deque<DeviceLogRecord> arrived;
    arrived.swap(m_records);
    m_records = std::move(outcome.records);
    orderAcrossWraps();
    if (m_state == kLoading && !m_records.empty())
        m_walk.checkJunctionAt(m_records.back().m_key);
    for (DeviceLogRecord r : arrived) {
        r.m_key = plainKey(r);
        bool added = false;
        store(r, added);
    }
}

// The file is waited for a moment, and an unread one is read before the
// save; a try that fails ends it.
void ZelLogCollector::runFinalCacheWork()
{
    for (LogCacheWork work = takeCacheWork(true); !work.isEmpty(); work = takeCacheWork(true)) {
        LogCacheOutcome outcome = doLogCacheWork(work);
        const bool succeeded = outcome.succeeded();
        finishCacheWork(work, std::move(outcome));
        if (!succeeded)
            return;
    }
}

bool ZelLogCollector::load(const std::wstring& path)
{
    requestLoad(path);
    LogCacheWork work = takeCacheWork(true);
    work.loadPath = path;
    finishCacheWork(work, doLogCacheWork(work));
    return hasLoaded();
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
    if (m_cache.stage() != LogCacheState::Stage::kRead)
        return false;
    LogCacheWork work;
    work.waitForHeldFiles = true;
    work.saves.push_back({m_cache.path(), titleLine(), m_records});
    m_cache.saveTaken();
    LogCacheOutcome outcome = doLogCacheWork(work);
    const bool written = outcome.written.front();
    finishCacheWork(work, std::move(outcome));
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
