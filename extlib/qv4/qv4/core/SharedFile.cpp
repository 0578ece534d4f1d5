#include "qv4/core/SharedFile.h"

#include <windows.h>

#include <algorithm>

#include "qv4/core/SleepPrecise.h"
#include "qv4/core/Stopwatch.h"

namespace qv4 {

namespace {

constexpr std::size_t kReadChunk = 1 << 16;
constexpr std::size_t kMaxWrite = 1 << 20;

bool isFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A file that another program has open without sharing it, or that it is
// replacing, cannot be opened or replaced until that program is done, which
// it is within moments. A folder in the file's place never goes away.
bool anotherProgramHolds(DWORD error, const std::wstring& path)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return true;
    return error == ERROR_ACCESS_DENIED && !isFolder(path);
}

// Runs the step (which returns a system error code) until it succeeds, fails
// for a reason that waiting cannot mend, or the wait is over.
template <typename Step>
DWORD retryWhileHeld(const std::wstring& path, Step step)
{
    Stopwatch waited;
    waited.start();
    for (;;) {
        const DWORD error = step();
        if (error == ERROR_SUCCESS || !anotherProgramHolds(error, path) || waited.elapsedMs() >= kSharedFileWaitMs)
            return error;
        sleepPrecise(kSharedFileRetryPauseMs);
    }
}

DWORD readAll(HANDLE file, std::string& bytes)
{
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr))
            return GetLastError();
        if (read == 0)
            return ERROR_SUCCESS;
        bytes.append(chunk.data(), read);
    }
}

DWORD writeAndFlush(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min(bytes.size(), kMaxWrite));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    return FlushFileBuffers(file) ? ERROR_SUCCESS : GetLastError();
}

DWORD writeNewFile(const std::wstring& path, std::string_view bytes)
{
    // Not shared: nobody reads a half-written file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD error = writeAndFlush(file, bytes);
    if (!CloseHandle(file) && error == ERROR_SUCCESS)
        error = GetLastError();
    return error;
}

}  // namespace

std::uint32_t readFileContent(const std::wstring& path, std::string& bytes)
{
    bytes.clear();
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = retryWhileHeld(path, [&] {
        file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        return file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS)
        return error;
    error = readAll(file, bytes);
    CloseHandle(file);
    if (error != ERROR_SUCCESS)
        bytes.clear();
    return error;
}

std::wstring replacementFilePath(const std::wstring& path)
{
    return path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetCurrentThreadId()) +
           L".tmp";
}

std::uint32_t replaceFileContent(const std::wstring& path, std::string_view bytes)
{
    const std::wstring temporary = replacementFilePath(path);
    DWORD error = writeNewFile(temporary, bytes);
    if (error == ERROR_SUCCESS) {
        error = retryWhileHeld(path, [&] {
            const BOOL moved = MoveFileExW(temporary.c_str(), path.c_str(),
                                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
            return moved ? ERROR_SUCCESS : GetLastError();
        });
    }
    if (error != ERROR_SUCCESS)
        DeleteFileW(temporary.c_str());
    return error;
}

}  // namespace qv4
