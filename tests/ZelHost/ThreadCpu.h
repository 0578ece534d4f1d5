// The processor time of one thread, read from any thread: a test catches a
// thread that spins where it should sleep.
#pragma once

#include <cstdint>
#include <memory>

class ThreadCpu
{
public:
    // The calling thread; empty when it cannot be opened for reading.
    static std::shared_ptr<ThreadCpu> ofCurrentThread();
    ~ThreadCpu();
    ThreadCpu(const ThreadCpu&) = delete;
    ThreadCpu& operator=(const ThreadCpu&) = delete;

    // User and kernel time so far, in microseconds; -1 when it cannot be read.
    std::int64_t usedUs() const;

private:
    explicit ThreadCpu(void* handle) : m_handle(handle) {}

    void* m_handle;
};
