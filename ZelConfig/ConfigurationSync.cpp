/*
 * Saves a program's configuration by read, merge and write under the lock that programs share for
 * the file. The program's edits are noted first, then the file is read as it is now and merged
 * with sync.known. The file is written only when the merge differs from it. sync.known takes the
 * merge only once the file holds it, so a failed save leaves it for the next attempt.
 * takeConfigurationText turns file bytes into a reading, logs its notes and keeps a copy when the
 * bytes were not taken whole.
 */
#include "ZelConfig/ConfigurationSync.h"

#include <winerror.h>

#include <ostream>
#include <vector>

#include "ZelConfig/ConfigurationCopies.h"
#include "ZelConfig/ConfigurationText.h"
#include "qv4/core/FileUpdateLock.h"
#include "qv4/core/Logger.h"
#include "qv4/core/SharedFile.h"
#include "qv4/core/StringRef.h"

namespace {

std::wstring wide(const std::string& text)
{
    return qv4::StringRef(text).toWString();
}

bool isMissing(std::uint32_t error)
{
    // A missing file and a missing folder both count as a file with nothing in it, not as a
    // failure.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void logNote(const std::wstring& file, const ConfigurationNote& note)
{
    // Each note becomes one log line, for example "file: [Peer2] port = 70000: not a TCP port …".
    // The table, key and value parts are left out when empty.
    std::wostream& line = qv4::appLogger.startLine() << file << L": ";
    if (!note.table.empty())
        line << L"[" << wide(note.table) << L"]" << (note.key.empty() ? L"" : L" ");
    line << wide(note.key);
    if (!note.value.empty())
        line << L" = " << wide(note.value);
    line << L": " << wide(note.problem) << std::endl;
}

bool holdsNothing(const std::string& bytes)
{
    // A file made only of the listed characters, in any order and count (or of none), counts as
    // empty.
    return bytes.find_first_not_of(" \t\r\n\xEF\xBB\xBF\xFF\xFE", 0) == std::string::npos;
}

// The file as it is now; filed holds nothing when it is missing, empty or
// not TOML. False, with the reason logged, when it could not be read.
bool readFileAsItIsNow(const std::wstring& file, ConfigurationList& filed, std::uint32_t& systemError)
{
    std::string bytes;
    systemError = qv4::readFileContent(file, bytes);
    // systemError is cleared and filed is left as the caller passed it, so the merge starts from
    // the list the caller handed in.
    if (isMissing(systemError) || (systemError == 0 && holdsNothing(bytes))) {
        qv4::appLogger.startLine() << file << (systemError == 0 ? L" is empty" : L" is missing")
                                   << L": saved from what this program last read or wrote" << std::endl;
        systemError = 0;
        return true;
    }
    // Any other read error fails the save before anything is written.
    if (systemError != 0) {
        qv4::appLogger.startLine() << L"Configuration not saved to " << file << L": system error " << systemError
                                   << std::endl;
        return false;
    }
    ConfigurationReading reading;
    takeConfigurationText(file, bytes, reading);
    // An unparsed reading carries an empty list, so only what this program knows is written. A
    // copy of the spoiled bytes was already kept by takeConfigurationText.
    if (!reading.parsed)
        qv4::appLogger.startLine() << file << L": saved from what this program last read or wrote" << std::endl;
    filed = reading.list;
    return true;
}

} // namespace

void takeConfigurationText(const std::wstring& file, const std::string& bytes, ConfigurationReading& reading)
{
    // The whole reading is replaced, so nothing of an earlier reading survives.
    reading = readConfigurationText(bytes);
    if (!reading.parsed)
        qv4::appLogger.startLine() << file << L" could not be read: " << wide(reading.failure) << std::endl;
    for (const ConfigurationNote& note : reading.notes)
        logNote(file, note);
    // A copy is kept when the text did not parse or any note marks something lost. Notes for
    // things passed over do not cause a copy.
    if (!reading.takenWhole())
        keepConfigurationCopy(file, bytes);
}

bool saveConfigurationFile(const std::wstring& file, ConfigurationSync& sync, OwnConfiguration now, std::int64_t at,
                           std::uint32_t& systemError)
{
    // Cleared first, so every true return leaves 0 behind.
    systemError = 0;
    // Noted even when this save does not land: an edit is as old as the
    // first save that saw it.
    if (noteEdits(sync.own, now, at, sync.known))
        sync.own = std::move(now);
    // A program that never read a file and noted no edit has nothing to write: no lock is taken
    // and the file is not touched.
    if (sync.known == ConfigurationList())
        return true;

    // Nothing is written over a file that was not read under this lock: the
    // other program's save in between would be lost.
    const qv4::FileUpdateLock lock(file);
    // Reported with the code a file held open by another program gives, so the caller treats a
    // lock that timed out like a file in use.
    if (!lock.held()) {
        qv4::appLogger.startLine() << L"Configuration not saved to " << file
                                   << L": another program's save of it did not end in time" << std::endl;
        systemError = ERROR_SHARING_VIOLATION;
        return false;
    }
    ConfigurationList filed;
    if (!readFileAsItIsNow(file, filed, systemError))
        return false;
    std::vector<std::string> replaced;
    // The lines mergeLists reports it replaced are logged only after the write lands.
    ConfigurationList merged = mergeLists(filed, sync.known, replaced);
    // Removals older than kRemovalKeptMs before this save are dropped from the merge.
    forgetRemovalsBefore(merged, at - kRemovalKeptMs);
    // No write when nothing changed. Keys the reader passed over stay in the file, because
    // configurationText writes only what the list holds.
    if (merged == filed) {
        sync.known = std::move(merged);
        return true;
    }
    systemError = qv4::replaceFileContent(file, configurationText(merged));
    // On failure sync.known keeps its old content plus what noteEdits added, so the next save
    // merges the same edits again.
    if (systemError != 0) {
        qv4::appLogger.startLine() << L"Configuration not saved to " << file << L": system error " << systemError
                                   << std::endl;
        return false;
    }
    for (const std::string& line : replaced)
        qv4::appLogger.startLine() << file << L": " << wide(line) << std::endl;
    sync.known = std::move(merged);
    return true;
}
