#pragma once
// One event-log cache file as the collector that keeps it knows it: whether
// its records were read, until when another program holds it, and whether a
// save of unsaved records is due. The reads and writes themselves are cache
// work (LogCacheWork), which the connection's thread does without the
// connection's lock; this says what is due and takes in what came of it.
#include <cstdint>
#include <string>

#include "ZelHost/LogCacheFile.h"
#include "qv4/core/Stopwatch.h"

class LogCacheState
{
public:
    enum class Stage {
        kNoFile, // no device serial yet: nowhere to save
        kUnread, // its records are to be read before anything is saved over them
        kRead,   // read, or there was none yet: a save may replace it
    };

    // Unsaved records are saved at most this long after the first of them.
    static constexpr std::int32_t kSaveDelayMs = 240000;
    // A file that another program held is tried again this long after: a
    // try never waits for the other program, so that the connection's
    // thread goes on with its requests meanwhile. (As long as a read or a
    // save used to wait for the other program within one try.)
    static constexpr std::int32_t kHeldRetryMs = 2000;

    // A file whose records are still to be read: the device's own.
    static LogCacheState unread(std::wstring path);
    // A file that was read, with unsaved records whose save is due now: what
    // a collector owes a device it no longer holds.
    static LogCacheState owedSave(std::wstring path);

    Stage stage() const { return m_stage; }
    const std::wstring& path() const { return m_path; }
    bool hasUnsaved() const { return m_unsaved; }
    // The file was there and its records were read.
    bool wasFound() const { return m_found; }

    // Records were added that the file does not hold.
    void noteUnsaved();
    // The unsaved records are to be saved as soon as the file allows.
    void saveSoon();

    // Due now: the read while unread; the save once read, when asked for
    // or kSaveDelayMs after the first unsaved record. Neither while another
    // program holds the file, unless the collector is about to go (final).
    bool readDue(bool final) const;
    bool saveDue(bool final) const;

    // The records of a save are counted as saved when it is handed out.
    void saveTaken();
    void readDone(LogCacheRead read);
    void saveDone(bool written);

private:
    bool held() const;
    void holdBack();

    Stage m_stage = Stage::kNoFile;
    std::wstring m_path;
    bool m_found = false;
    qv4::Stopwatch m_heldSince; // running: the last try found the file held
    bool m_unsaved = false;
    qv4::Stopwatch m_unsavedSince;
    bool m_saveAsked = false;
};
