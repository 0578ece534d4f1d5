#include "qv4/core/FileUpdateLock.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "qv4/core/Stopwatch.h"

namespace qv4 {

namespace {

constexpr DWORD kWaitSliceMs = 10;

// One name for every spelling of the path: full, and in upper case, as the
// file system compares names.
std::wstring comparablePath(const std::wstring& path)
{
    std::vector<wchar_t> full(MAX_PATH);
    DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    std::wstring result = length != 0 && length < full.size() ? std::wstring(full.data(), length) : path;
    CharUpperBuffW(result.data(), static_cast<DWORD>(result.size()));
    return result;
}

// A mutex name may not hold a backslash and is limited in length: the path
// goes into it as its 64-bit FNV-1a hash.
std::wstring lockName(const std::wstring& path)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const wchar_t unit : comparablePath(path)) {
        hash ^= static_cast<std::uint16_t>(unit);
        hash *= 0x100000001B3ull;
    }
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring name = L"qv4.FileUpdate.";
    for (int shift = 60; shift >= 0; shift -= 4)
        name += kHex[(hash >> shift) & 0xF];
    return name;
}

}  // namespace

FileUpdateLock::FileUpdateLock(const std::wstring& path)
{
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, lockName(path).c_str());
    if (!mutex)
        return;
    m_mutex = mutex;
    // Waited for in short waits, each in the line of the mutex's waiters,
    // and measured on the library's clock as every other wait for a shared
    // file.
    Stopwatch waited;
    waited.start();
    for (;;) {
        // WAIT_ABANDONED: the holder ended without letting go; the lock is
        // ours now.
        const DWORD result = WaitForSingleObject(mutex, kWaitSliceMs);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
            m_held = true;
            return;
        }
        if (result != WAIT_TIMEOUT || waited.elapsedMs() >= kFileUpdateWaitMs)
            return;
    }
}

FileUpdateLock::~FileUpdateLock()
{
    if (m_held)
        ReleaseMutex(static_cast<HANDLE>(m_mutex));
    if (m_mutex)
        CloseHandle(static_cast<HANDLE>(m_mutex));
}

}  // namespace qv4
