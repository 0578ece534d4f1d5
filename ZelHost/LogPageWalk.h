#pragma once
// Which page of a device's event log a collector reads next.
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "ZelHost/DeviceLogRecord.h"

// How the read of one log page ended, as the connection saw it.
enum class LogPageReply {
    kAnswered,   // the device answered the read; a valid record on it reached the collector
    kNoSuchPage, // refused as an illegal data address: perhaps past the end of the log
    kFailed,     // the device is there, but no valid answer came: lost, damaged or refused otherwise
    kSilent,     // the device answered nothing at all
    kNotSent,    // the read never went out (the line went to a user's command first)
};

// The collector's way down the device's log pages, in rounds.
//
// Page 1 holds the newest record, page n the n-th newest, so every event the
// device logs moves the older records one page on. The sequence numbers of
// the records count one by one, so the keys of the held records (sequence
// number x 16, counting wraps) show which records are missing, and the page
// of a missing record follows from the page of a record just read: a record
// 5 numbers older sits 5 pages further. A round starts at page 1 and goes
// on to the newest missing record below each record it reads, until nothing
// wanted is missing below it. The keys wanted reach down to a floor: 254
// below the newest record the device held when a download began, as the
// collector finds it out; until then, and below the records wanted by
// earlier downloads, as far as the device serves. Never below the end of
// the device's log, once found, nor beyond the last page. What is wanted
// stays wanted until it is held, or until the end of the log or the last
// page shows that it is gone.
//
// A download also reads the page of the newest record held when it began,
// once its rounds come down to it, so that the collector sees whether the
// device's log goes on from the held history.
//
// A page without a valid answer is asked again, up to three times; then the
// round moves on to the next page and the record stays missing for a later
// round. A page refused as an illegal data address is past the end of the
// log only when the page after it is refused too. Two pages in a row given
// up, or two reads in a row that the device answered nothing at all, end the
// round: a device that is gone costs two reads a round.
//
// A page that holds an older record than it should shows numbers that the
// device skipped, or a reply filed for the wrong page. The numbers count as
// skipped only when a later look shows the gap again; until then they stay
// wanted.
class LogPageWalk
{
public:
    static constexpr std::int32_t kLastPage = 399; // holding register 8399
    static constexpr std::int32_t kDownloadRecords = 255;
    static constexpr int kPageTries = 3;
    static constexpr int kLostPagesPerRound = 2;
    static constexpr int kSilentReadsPerRound = 2;
    // Gaps seen once and not seen again are forgotten, the oldest first.
    static constexpr std::size_t kMaxSuspectedGaps = 64;

    // A download begins: newestHeld is the key of the newest record held
    // now, which the device held then as well.
    void beginDownload(std::optional<std::int64_t> newestHeld);
    // The device held the record of this key when the download began.
    void noteNewestAtFetch(std::int64_t key);
    // The page of this held record is to be read once, to see whether the
    // device's log goes on from it.
    void checkJunctionAt(std::int64_t key);
    bool isJunction(std::int64_t key) const { return m_junctionKey == key; }
    // The device's log turned out to be a new history: the junction is gone.
    void onNewHistory() { m_junctionKey.reset(); }

    // A round from page 1, of a download or of polling.
    void start(bool download);
    bool isRunning() const { return m_running; }
    // The page to read next, while running.
    std::int32_t page() const { return m_page; }
    // Whether the last round ended with nothing it wanted missing: held,
    // or gone past the end of the device's log or the last page.
    bool foundAll() const { return m_foundAll; }

    // What the read of page() gave. held: the collector's records, ascending
    // by key, holding the one found.
    void onRecord(std::int64_t key, const std::deque<DeviceLogRecord>& held);
    void onNoSuchPage();
    void onFailed();
    void onSilent();

    // Another device: nothing known of its log; any round is over.
    void forget();

private:
    std::optional<std::int64_t> floor() const;
    bool isWanted(std::int64_t key, const std::deque<DeviceLogRecord>& held,
                  std::deque<DeviceLogRecord>::const_iterator& newer) const;
    // Keys first..last seemed skipped by the device's numbering.
    void noteGap(std::int64_t first, std::int64_t last);
    std::optional<std::int64_t> newestMissingBelow(std::int64_t key, const std::deque<DeviceLogRecord>& held) const;
    const std::pair<std::int64_t, std::int64_t>* absentRangeHolding(std::int64_t key) const;
    void failTry(bool refused);
    void logEndsAt(std::int32_t page);
    void moveOn();

    bool m_running = false;
    bool m_foundAll = false;
    bool m_recordsLost = false; // this round gave up a page whose record is still wanted
    std::int32_t m_page = 0;
    int m_tries = 0;     // tries of the page without a valid answer
    int m_lostPages = 0; // pages given up in a row
    int m_silentReads = 0; // reads in a row that nothing answered
    bool m_download = false;
    bool m_firstRecordOfRound = false;
    std::optional<std::int64_t> m_expectedKey;                          // of the record on the page
    std::optional<std::pair<std::int32_t, std::int64_t>> m_lastRecord; // page and key, this round
    std::int32_t m_refusedPage = 0; // given up on refusals: the end of the log if the next is refused too
    std::optional<std::int64_t> m_floorKey;      // wanted by earlier downloads, or by polling
    std::optional<std::int64_t> m_newestAtFetch; // of the last download
    std::optional<std::int64_t> m_junctionKey;   // held before the download; its page not read yet
    std::optional<std::int64_t> m_oldestOnDevice; // the device holds no older key
    // Keys the device's numbering skipped, first to last: never asked again.
    std::vector<std::pair<std::int64_t, std::int64_t>> m_absent;
    // Gaps seen once, first to last key, oldest first.
    std::vector<std::pair<std::int64_t, std::int64_t>> m_suspectedGaps;
};
