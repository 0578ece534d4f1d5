#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ZelHost/DeviceLogRecord.h"
#include "ZelHost/DeviceModel.h"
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
// device holds and every record logged since: rounds of page reads
// (LogPageWalk) bring them, past pages that newly logged events moved on,
// and fill what is missing between held records. The download goes on
// until a round finds nothing it wants missing; then the collector polls: a
// round every 7.3 s. A round that ended with records missing (the device
// went silent, pages were lost) is followed by the next one at once when it
// brought records, else after 7.3 s. It asks one page at a time, at most one
// every 330 ms: the next goes out only after the last one's read is over.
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
    // Unsaved records are saved at most this long after the first of them
    // was added.
    static constexpr std::int32_t kSaveDelayMs = 240000;

    explicit ZelLogCollector(std::uint8_t address);
    // Saves unsaved records.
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
    // The next "?LOG@a#n" command to post, or empty. Also asks for a save of
    // unsaved records once they are old enough.
    std::string nextRequest();

    // A serial other than the held one names another device: its unsaved
    // records are saved to its own file (with the next cache work), and it
    // is forgotten, so that the next load starts the new device's records
    // afresh.
    void setSerial(std::uint32_t serial);
    std::uint32_t serial() const { return m_serial; }
    void setModelCode(ModelCode code) { m_modelCode = code; }
    bool hasLoaded() const { return m_loaded; }

    // The cache file at path is to replace the records (the next cache work
    // reads it); it becomes the file that saves write, also when there is
    // none yet. Records that arrive before it is read are kept besides. A
    // file that is there but could not be read (another program held it) is
    // read again before anything is saved over it.
    void requestLoad(const std::wstring& path);
    // Asks for a save of unsaved records with the next cache work.
    void requestSave();
    // The cache work due now: saves of unsaved records and the read that
    // requestLoad asked for. The records of a save are copied and count as
    // saved until finishCacheWork says otherwise.
    bool hasCacheWork() const;
    LogCacheWork takeCacheWork();
    void finishCacheWork(const LogCacheWork& work, LogCacheOutcome outcome);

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
    bool isDirty() const { return m_dirty; }
    const std::wstring& cachePath() const { return m_cachePath; }

private:
    // The held record's key; added tells whether it was new.
    std::int32_t store(DeviceLogRecord record, bool& added);
    void keep(const DeviceLogRecord& record);
    void insert(const DeviceLogRecord& record);
    void orderAcrossWraps();
    const DeviceLogRecord* findHeld(const DeviceLogRecord& record) const;
    bool showsRestartedNumbering(const DeviceLogRecord& record) const;
    void fillTimes();
    void beginRound();
    void endRound();
    void saveWhenDue();
    void runCacheWork();
    // A save of the held device's records is asked for and can be made.
    bool heldSaveDue() const;
    // The held device's records to save, counted as saved from now on.
    LogCacheWork::Save takeHeldSave();
    LogCacheWork::Save unsavedRecords(bool ofHeldDevice) const;
    void finishLoad(LogCacheOutcome& outcome);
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
    std::wstring m_cachePath;
    qv4::Stopwatch m_saveTimer;
    bool m_loaded = false;
    bool m_fileUnread = false; // the file is there, but its read failed
    bool m_dirty = false;
    // File work asked for and not taken yet.
    bool m_saveDue = false;
    std::wstring m_loadPath;
    std::vector<LogCacheWork::Save> m_earlierDeviceSaves;
    // Rounds begun; a page asked for in an earlier round is read for nothing.
    std::uint32_t m_round = 0;
    std::uint32_t m_roundAdded = 0; // records the current round brought
    std::int32_t m_askedPage = 0;
    std::uint32_t m_askedRound = 0;
    // The key of the record that the page being read held.
    std::optional<std::int32_t> m_pageKey;
    // Page 1 held a record older than the newest held one and not held: it
    // is asked again, and a second such answer starts a new history.
    bool m_pageShowedRestart = false;
    bool m_restartSeen = false;
};
