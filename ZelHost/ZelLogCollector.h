#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ZelHost/DeviceLogRecord.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/LogCacheState.h"
#include "ZelHost/LogCacheWork.h"
#include "ZelHost/LogPageWalk.h"
#include "qv4/core/Stopwatch.h"

// Downloads one device's event log page by page (holding registers 8000 + n,
// page 1 the newest record), keeps the records in order without duplicates,
// works out their absolute times, and keeps them in the device's cache file
// so that their history survives restarts.
//
// Owned by the device's ZelEndpointBackend. Every call runs under the
// owning connection's mutex: the block parser hands it the records of pages
// and headers, the connection's thread asks it for its next request and
// tells it how each page's read ended, and the accessors copy its records.
// Its cache file is read and written apart from that (takeCacheWork), so
// that nobody waits for a file while holding the mutex.
//
// "FETCH_LOG" starts a download, which wants the newest 255 records the
// device held when it began and every record logged since, however late its
// first page is answered: rounds of page reads (LogPageWalk) bring them,
// past pages that newly logged events moved on, and fill what is missing
// between held records. The download goes on until a round finds nothing it
// wants missing; then the collector polls: a round every 7.3 s. A round that
// ended with records missing (the device went silent, pages were lost) is
// followed by the next one at once when it brought records, else after
// 7.3 s. It asks one page at a time, at most one every 330 ms: the next goes
// out only after the last one's read is over.
//
// Records are ordered by a key that counts the wraps of the device's 16-bit
// sequence number: (wraps x 65536 + sequence number) x 16. A device that
// cleared its log numbers its records from a low number again: that new
// history is counted one wrap above everything held, so it sorts after it.
class ZelLogCollector
{
public:
    enum State : std::int32_t
    {
        kIdle = 0,
        kLoading = 1,
        kPolling = 2,
    };

    static constexpr std::uint32_t kNoSerial = 0xFFFFFFFF;
    static constexpr std::int32_t kLoadPagePeriodMs = 330;
    static constexpr std::int32_t kPollPeriodMs = 7300;
    // A first page answered this soon after the ask shows what the device
    // held at the ask: its own pace and one page's read.
    static constexpr std::int32_t kAskMomentMs = 2 * kLoadPagePeriodMs;
    static constexpr std::int32_t kSaveDelayMs = LogCacheState::kSaveDelayMs;

    explicit ZelLogCollector(std::uint8_t address);
    // Saves unsaved records, reading an unread file first.
    ~ZelLogCollector();
    ZelLogCollector(const ZelLogCollector&) = delete;
    ZelLogCollector& operator=(const ZelLogCollector&) = delete;

    // A record as the device sent it (16 bytes); false for a duplicate.
    bool addRecord(const std::uint8_t* bytes);
    // The record of a log page, as the block parser found it: as addRecord,
    // and it answers the page being read.
    bool onPageRecord(const std::uint8_t* bytes);
    // The read of log page n is over; a page the collector did not ask for
    // changes nothing but the records it brought.
    void onPageDone(std::int32_t page, LogPageReply reply);
    // Starts loading unless it is loading already.
    void startFetch();
    // The next "?LOG@a#n" command to post, or empty.
    std::string nextRequest();

    // A serial other than the held one names another device: its unsaved
    // records are owed to its own file (saved with the next cache work, and
    // again until that succeeds), and it is forgotten, so that the next load
    // starts the new device's records afresh.
    void setSerial(std::uint32_t serial);
    std::uint32_t serial() const { return m_serial; }
    void setModelCode(ModelCode code) { m_modelCode = code; }
    bool hasLoaded() const { return m_cache.wasFound(); }

    // The cache file at path is to replace the records (the next cache work
    // reads it); it becomes the file that saves write, also when there is
    // none yet. Records that arrive before it is read are kept besides.
    // Nothing is saved over it before it was read.
    void requestLoad(const std::wstring& path);
    // Asks for a save of unsaved records as soon as the file allows.
    void requestSave();
    // The cache work due now: saves owed to earlier devices, the read that
    // requestLoad asked for, a due save. A file another program held waits
    // LogCacheState::kHeldRetryMs before its next try. Final: the collector
    // is about to go: every unsaved record, the file read first if it still
    // is unread, each file waited for a moment. The records of a save are
    // copied and count as saved until finishCacheWork says otherwise.
    bool hasCacheWork() const;
    LogCacheWork takeCacheWork(bool final = false);
    void finishCacheWork(const LogCacheWork& work, LogCacheOutcome outcome);
    // Unsaved records that still have a file to go to.
    bool owesCacheWork() const;

    // requestLoad and the read at once: true when the file was read. The
    // records keep the file's order, unless it holds both sides of a wrap of
    // the sequence number without counting it: then they are put in order.
    bool load(const std::wstring& path);
    // Writes the cache file at once; false, and the records still unsaved,
    // when there is none yet or writing failed.
    bool save();

    // The first-th newest record, then older ones, at most count.
    std::vector<DeviceLogRecord> records(int first, int count) const;

    std::int32_t state() const { return m_state; }
    // The page asked for and not read yet; 0 when none.
    std::int32_t pageAsked() const { return m_askedPage; }
    // A round of page reads is under way (or waits for its next page).
    bool isReading() const { return m_walk.isRunning(); }
    bool isDirty() const { return m_cache.hasUnsaved(); }
    const std::wstring& cachePath() const { return m_cache.path(); }

private:
    // A record that the page being read held.
    struct PageRecord
    {
        std::int32_t key;
    };

    // When a download was asked for. Each page it reads shows the device's
    // newest record then: the page's record and one more for every page
    // before it. A record the device's own times place at least as long
    // before that one as the read came after the ask was on the device at
    // the ask. So are the records of a first page answered within a moment
    // of the ask (kAskMomentMs).
    struct FetchMoment
    {
        // A read's newest held record, and how long after the ask the read
        // was answered: the records below it that the download reads later
        // tell what it says.
        struct Sighting
        {
            std::int32_t key;
            std::int32_t afterAskMs;
        };
        static constexpr std::size_t kMaxSightings = 64;

        bool open = false; // the download still looks for the newest record of the ask
        bool firstRead = true;
        qv4::Stopwatch sinceAsk;
        std::vector<Sighting> sightings; // not told yet
    };

    // A save to the file of a device held before, tried until it succeeds.
    struct OwedSave
    {
        LogCacheState file;
        std::wstring title;
        std::deque<DeviceLogRecord> records;
    };

    // The held record's key; added tells whether it was new.
    std::int32_t store(DeviceLogRecord record, bool& added);
    void keep(const DeviceLogRecord& record);
    void insert(const DeviceLogRecord& record);
    void orderAcrossWraps();
    const DeviceLogRecord* findHeld(const DeviceLogRecord& record) const;
    std::optional<std::size_t> positionOf(std::uint64_t identity) const;
    bool contradictsHistory(const DeviceLogRecord& record) const;
    void startNewHistory(DeviceLogRecord record);
    void noteFetchRead(std::int32_t page, const std::optional<PageRecord>& record);
    bool tellSighting(const FetchMoment::Sighting& sighting);
    std::optional<std::size_t> newestLoggedBefore(std::size_t later, std::int32_t ms, bool& untold) const;
    void fillTimes();
    void beginRound();
    void endRound();
    bool owesSaveTo(const std::wstring& path) const;
    bool readDue(bool final) const;
    void finishSave(const LogCacheWork::Save& save, bool written);
    void finishLoad(LogCacheOutcome& outcome);
    void runFinalCacheWork();
    std::wstring titleLine() const;

    std::uint32_t m_serial = kNoSerial;
    std::uint8_t m_address;
    ModelCode m_modelCode;
    std::int32_t m_state = kIdle;
    LogPageWalk m_walk;
    // Since the last page was asked for, or since the last round ended.
    qv4::Stopwatch m_pageTimer;
    // Between the end of a round and the next.
    std::int32_t m_roundPauseMs = kPollPeriodMs;
    std::deque<DeviceLogRecord> m_records;
    LogCacheState m_cache; // the held device's file
    std::vector<OwedSave> m_owedSaves;
    FetchMoment m_fetch;
    // Rounds begun; a page asked for in an earlier round is read for nothing.
    std::uint32_t m_round = 0;
    std::uint32_t m_roundAdded = 0; // records the current round brought
    std::int32_t m_askedPage = 0;
    std::uint32_t m_askedRound = 0;
    std::optional<PageRecord> m_pageRecord;
    // The page held a record that contradicts the held history: it is asked
    // again, and a second such answer starts a new history.
    bool m_pageContradicted = false;
    bool m_contradictionSeen = false;
};
