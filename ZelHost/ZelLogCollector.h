#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ZelHost/DeviceLogRecord.h"
#include "ZelHost/DeviceModel.h"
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
//
// "FETCH_LOG" starts a download: a round of page reads (LogPageWalk) that
// brings the newest 255 records the device holds, past pages that newly
// logged events moved on, and fills what is missing between held records.
// Then it polls: a round every 7.3 s, which goes on at the download's pace
// as long as it finds records missing. It asks one page at a time, at most
// one every 330 ms: the next goes out only after the last one's read is over.
//
// Records are ordered by a key that counts the wraps of the device's 16-bit
// sequence number: (wraps x 65536 + sequence number) x 16.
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
    // The next "?LOG@a#n" command to post, or empty. Also saves unsaved
    // records once they are old enough.
    std::string nextRequest();

    // A serial other than the held one names another device: its unsaved
    // records are saved to its own file first, and it is forgotten, so
    // that the next load starts the new device's records afresh.
    void setSerial(std::uint32_t serial);
    std::uint32_t serial() const { return m_serial; }
    void setModelCode(ModelCode code) { m_modelCode = code; }
    bool hasLoaded() const { return m_loaded; }

    // Replaces the records with those of the cache file at path, which
    // becomes the file that save writes (also when it cannot be opened).
    // They keep the file's order, unless it holds both sides of a wrap of
    // the sequence number without counting it: then they are put in order.
    bool load(const std::wstring& path);
    // Writes the cache file; false, and the records still unsaved, when
    // there is none yet or writing failed.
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
    void insert(const DeviceLogRecord& record);
    void orderAcrossWraps();
    const DeviceLogRecord* findHeld(const DeviceLogRecord& record) const;
    void fillTimes();
    void beginRound(bool download);
    void endRound();
    void saveWhenDue();
    std::wstring titleLine() const;

    std::uint32_t m_serial = kNoSerial;
    std::uint8_t m_address;
    ModelCode m_modelCode;
    std::int32_t m_state = kIdle;
    LogPageWalk m_walk;
    // Since the last page was asked for, or since the last round ended.
    qv4::Stopwatch m_pageTimer;
    std::deque<DeviceLogRecord> m_records;
    std::wstring m_cachePath;
    qv4::Stopwatch m_saveTimer;
    bool m_loaded = false;
    bool m_dirty = false;
    // Rounds begun; a page asked for in an earlier round is read for nothing.
    std::uint32_t m_round = 0;
    std::int32_t m_askedPage = 0;
    std::uint32_t m_askedRound = 0;
    // The key of the record that the page being read held.
    std::optional<std::int32_t> m_pageKey;
};
