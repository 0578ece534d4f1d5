#pragma once
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "ZelHost/DeviceLogRecord.h"
#include "ZelHost/DeviceModel.h"
#include "qv4/core/Stopwatch.h"

// Downloads one device's event log page by page (holding registers 8000 + n),
// keeps the records in order without duplicates, works out their absolute
// times, and keeps them in the device's cache file so that its history
// survives restarts.
//
// Owned by the device's ZelEndpointBackend. Every call runs under the
// owning connection's mutex: the block parser hands it pages and headers,
// the connection's thread asks it for its next request, and the accessors
// copy its records.
//
// Loading ("FETCH_LOG") asks pages 1, 2, 3 ... every 330 ms until a page
// holds a record held before loading began, a page is refused or holds no
// record, or page 255 was asked; then it polls: page 1 every 7.3 s, going on
// to the following pages for as long as each adds a record.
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
    static constexpr std::int32_t kPollPagePeriodMs = 7300;
    static constexpr std::int32_t kLastPage = 255;
    // Unsaved records are saved this long after the last one was added.
    static constexpr std::int32_t kSaveDelayMs = 240000;

    explicit ZelLogCollector(std::uint8_t address);
    // Saves unsaved records.
    ~ZelLogCollector();
    ZelLogCollector(const ZelLogCollector&) = delete;
    ZelLogCollector& operator=(const ZelLogCollector&) = delete;

    // A record as the device sent it (16 bytes); false for a duplicate.
    bool addRecord(const std::uint8_t* bytes);
    // After each log page: whether it added a record. A refused page counts
    // as not added. While loading, a page that repeats a record added by the
    // same download does not end it.
    void onPageResult(bool added);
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
    std::int32_t page() const { return m_page; }
    bool isDirty() const { return m_dirty; }
    const std::wstring& cachePath() const { return m_cachePath; }

private:
    void insert(const DeviceLogRecord& record);
    void orderAcrossWraps();
    bool isDuplicate(const DeviceLogRecord& record) const;
    void fillTimes();
    void startPolling();
    std::wstring titleLine() const;

    std::uint32_t m_serial = kNoSerial;
    std::uint8_t m_address;
    ModelCode m_modelCode;
    std::int32_t m_state = kIdle;
    std::int32_t m_page = 0;
    qv4::Stopwatch m_pageTimer;
    std::deque<DeviceLogRecord> m_records;
    std::wstring m_cachePath;
    qv4::Stopwatch m_saveTimer;
    bool m_loaded = false;
    bool m_dirty = false;
    // Identities of the records that the current download added.
    std::set<std::uint64_t> m_downloaded;
    // The record last given repeated one of them.
    bool m_repeatsDownload = false;
};
