#pragma once
// Files that other programs open too (both programs keep the same
// configuration file and device caches): read whole, and replaced whole in
// one step, so that a crash or a full disk during a write leaves the old
// content whole. Another program that holds the file for a moment (saving it
// or reading it) is waited for.
#include <cstdint>
#include <string>
#include <string_view>

namespace qv4 {

// How long a read or a replacement waits, at most, for another program to
// let go of the file, and how long it pauses between its tries. Measured on
// the library's clock.
constexpr int kSharedFileWaitMs = 2000;
constexpr int kSharedFileRetryPauseMs = 10;

// Reads the whole file, shared with readers and writers. 0 when done;
// otherwise the system error code (ERROR_FILE_NOT_FOUND for a missing file),
// with bytes empty. A file another program holds is waited for up to waitMs
// (0: tried once); still held then, ERROR_SHARING_VIOLATION.
std::uint32_t readFileContent(const std::wstring& path, std::string& bytes, int waitMs = kSharedFileWaitMs);

// The temporary file beside path that a replacement writes first. Its name
// carries the process and thread ids, so that two writers never write into
// the same temporary file.
std::wstring replacementFilePath(const std::wstring& path);

// Writes the bytes to the temporary file (every write, the flush and the
// close checked), then moves it over path in one step. 0 when done;
// otherwise the system error code of the step that failed, with the file at
// path untouched and the temporary file removed. A replacement that landed
// also removes the temporary files beside path that writers left when they
// were ended in the middle of one: those of processes that no longer run.
// A file another program holds is waited for up to waitMs (0: tried once);
// still held then, ERROR_SHARING_VIOLATION.
std::uint32_t replaceFileContent(const std::wstring& path, std::string_view bytes,
                                 int waitMs = kSharedFileWaitMs);

}  // namespace qv4
