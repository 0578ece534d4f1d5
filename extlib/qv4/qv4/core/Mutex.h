#pragma once

namespace qv4 {

// A recursive lock (a Win32 critical section): the holding thread may take it
// again and must leave it as often as it entered. Works with std::lock_guard.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    // Records where the lock was taken, for a debugger.
    void lockAt(const void* owner, int line);
    // Clears the owner on every leave, also when an outer hold remains.
    void unlock();

    const void* owner() const { return m_owner; }
    int ownerLine() const { return m_ownerLine; }

private:
    // Room for the CRITICAL_SECTION; its size is checked against the
    // platform's in Mutex.cpp, which alone includes windows.h.
    alignas(void*) unsigned char m_section[40];
    const void* m_owner = nullptr;
    int m_ownerLine = 0;
};

}  // namespace qv4
