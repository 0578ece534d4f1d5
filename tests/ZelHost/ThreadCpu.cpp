/*
 * Opens the calling thread's handle with query rights and keeps it until destruction, so any
 * thread can later read how much kernel and user time that thread used.
 */
#include "ThreadCpu.h"

#include <windows.h>

std::shared_ptr<ThreadCpu> ThreadCpu::ofCurrentThread()
{
    HANDLE handle = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentThreadId());
    if (handle == nullptr)
        return nullptr;
    return std::shared_ptr<ThreadCpu>(new ThreadCpu(handle));
}

ThreadCpu::~ThreadCpu()
{
    CloseHandle(static_cast<HANDLE>(m_handle));
}

std::int64_t ThreadCpu::usedUs() const
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(static_cast<HANDLE>(m_handle), &created, &exited, &kernel, &user))
        return -1;
    const auto us = [](const FILETIME& t) {
        // FILETIME counts 100 ns units. For example, 25,000,000 units divided by 10 gives
        // 2,500,000 µs.
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10);
    };
    return us(kernel) + us(user);
}
