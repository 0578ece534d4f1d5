#include "ZelHost/LogPageWalk.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr std::int64_t kStep = DeviceLogRecord::kKeyStep;

} // namespace

void LogPageWalk::beginDownload(std::optional<std::int64_t> newestHeld)
{
    m_floorKey = floor();
    m_newestAtFetch = newestHeld;
    m_junctionKey = newestHeld;
}

void LogPageWalk::noteNewestAtFetch(std::int64_t key)
{
    m_newestAtFetch = std::max(m_newestAtFetch.value_or(key), key);
}

void LogPageWalk::checkJunctionAt(std::int64_t key)
{
    m_junctionKey = key;
}

// The lower of what earlier downloads wanted and what the last one wants.
std::optional<std::int64_t> LogPageWalk::floor() const
{
    if (!m_newestAtFetch)
        return m_floorKey;
    const std::int64_t wanted = *m_newestAtFetch - (kDownloadRecords - 1) * kStep;
    return std::min(m_floorKey.value_or(wanted), wanted);
}

void LogPageWalk::start(bool download)
{
    m_running = true;
    m_foundAll = false;
    m_recordsLost = false;
    m_page = 1;
    m_tries = 0;
    m_lostPages = 0;
    m_silentReads = 0;
    m_download = download;
    m_firstRecordOfRound = true;
    m_expectedKey.reset();
    m_lastRecord.reset();
    m_refusedPage = 0;
}

void LogPageWalk::onRecord(std::int64_t key, const std::deque<DeviceLogRecord>& held)
{
    // Older than the page should hold: the device's numbering skipped the
    // keys in between, or what the page is reckoned from was a stray reply.
    if (m_expectedKey && key < *m_expectedKey)
        noteGap(key + kStep, *m_expectedKey);
    // A page given up on refusals held a record after all.
    if (m_refusedPage != 0)
        m_recordsLost = true;
    // A record of a number in a gap seen once shows that the gap was none.
    std::erase_if(m_suspectedGaps, [key](const auto& gap) { return key >= gap.first && key <= gap.second; });
    m_lastRecord = {m_page, key};
    m_refusedPage = 0;
    m_lostPages = 0;
    m_silentReads = 0;
    if (isJunction(key))
        m_junctionKey.reset();
    // A poll round wants the newest 255 records when nothing wanted more.
    if (std::exchange(m_firstRecordOfRound, false) && !m_download && !floor())
        m_floorKey = key + (m_page - kDownloadRecords) * kStep;
    const std::optional<std::int64_t> missing = newestMissingBelow(key, held);
    if (!missing) {
        m_running = false;
        m_foundAll = !m_recordsLost;
        return;
    }
    m_page += static_cast<std::int32_t>((key - *missing) / kStep);
    m_expectedKey = missing;
    m_tries = 0;
}

// Only keys the device can still serve: on page kLastPage or before.
std::optional<std::int64_t> LogPageWalk::newestMissingBelow(std::int64_t key,
                                                            const std::deque<DeviceLogRecord>& held) const
{
    const std::int64_t reachable = key - (kLastPage - m_page) * kStep;
    const std::int64_t lowest = std::max({floor().value_or(reachable), m_oldestOnDevice.value_or(reachable), reachable});
    auto newer = std::lower_bound(held.begin(), held.end(), key,
                                  [](const DeviceLogRecord& r, std::int64_t k) { return r.m_key < k; });
    for (std::int64_t wanted = key - kStep; wanted >= lowest; wanted -= kStep) {
        if (const auto* absent = absentRangeHolding(wanted)) {
            wanted = absent->first;
            continue;
        }
        if (isWanted(wanted, held, newer))
            return wanted;
    }
    return std::nullopt;
}

// A key is wanted while no record of it is held, and the junction until
// its page was read. newer moves down with the keys asked about.
bool LogPageWalk::isWanted(std::int64_t key, const std::deque<DeviceLogRecord>& held,
                           std::deque<DeviceLogRecord>::const_iterator& newer) const
{
    while (newer != held.begin() && std::prev(newer)->m_key > key)
        --newer;
    return newer == held.begin() || std::prev(newer)->m_key < key || isJunction(key);
}

// A gap seen for the second time, on other replies, is taken as skipped
// numbers: where both looks agree. Seen once, its numbers stay wanted.
void LogPageWalk::noteGap(std::int64_t first, std::int64_t last)
{
    bool confirmed = false;
    for (auto gap = m_suspectedGaps.begin(); gap != m_suspectedGaps.end();) {
        const std::int64_t from = std::max(first, gap->first);
        const std::int64_t to = std::min(last, gap->second);
        if (from > to) {
            ++gap;
            continue;
        }
        m_absent.emplace_back(from, to);
        gap = m_suspectedGaps.erase(gap);
        confirmed = true;
    }
    if (confirmed)
        return;
    m_recordsLost = true;
    if (m_suspectedGaps.size() >= kMaxSuspectedGaps)
        m_suspectedGaps.erase(m_suspectedGaps.begin());
    m_suspectedGaps.emplace_back(first, last);
}

const std::pair<std::int64_t, std::int64_t>* LogPageWalk::absentRangeHolding(std::int64_t key) const
{
    for (const auto& range : m_absent) {
        if (key >= range.first && key <= range.second)
            return &range;
    }
    return nullptr;
}

void LogPageWalk::onNoSuchPage()
{
    m_silentReads = 0;
    if (m_refusedPage != 0 && m_page == m_refusedPage + 1)
        logEndsAt(m_refusedPage);
    else
        failTry(true);
}

void LogPageWalk::onFailed()
{
    m_silentReads = 0;
    failTry(false);
}

void LogPageWalk::onSilent()
{
    if (++m_silentReads >= kSilentReadsPerRound)
        m_running = false;
    else
        failTry(false);
}

void LogPageWalk::failTry(bool refused)
{
    if (++m_tries < kPageTries)
        return;
    if (refused && m_page == kLastPage) {
        logEndsAt(m_page);
        return;
    }
    if (++m_lostPages >= kLostPagesPerRound) {
        m_running = false;
        return;
    }
    m_refusedPage = refused ? m_page : 0;
    m_recordsLost = m_recordsLost || !refused;
    moveOn();
}

// The device holds no record on this page or after it. Records it logs
// later only move the end on, so what lies below stays out of reach. A
// download that finds the log empty wants every record logged later.
void LogPageWalk::logEndsAt(std::int32_t page)
{
    if (m_lastRecord) {
        const std::int64_t oldest = m_lastRecord->second - (page - 1 - m_lastRecord->first) * kStep;
        m_oldestOnDevice = std::max(m_oldestOnDevice.value_or(oldest), oldest);
    } else if (m_download && !floor()) {
        m_floorKey = std::numeric_limits<std::int64_t>::min();
    }
    m_running = false;
    m_foundAll = !m_recordsLost;
}

void LogPageWalk::moveOn()
{
    ++m_page;
    if (m_expectedKey)
        *m_expectedKey -= kStep;
    m_tries = 0;
    if (m_page > kLastPage) {
        m_running = false;
        m_foundAll = !m_recordsLost;
    }
}

void LogPageWalk::forget()
{
    m_running = false;
    m_floorKey.reset();
    m_newestAtFetch.reset();
    m_junctionKey.reset();
    m_oldestOnDevice.reset();
    m_absent.clear();
    m_suspectedGaps.clear();
}
