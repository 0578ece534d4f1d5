/*
 * Maps the Mutex's raw byte storage onto a Win32 critical section and records an optional owner
 * and line while it is held.
 */
#include "qv4/core/Mutex.h"

#include <windows.h>

namespace qv4 {

namespace {

CRITICAL_SECTION* section(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }

}  // namespace

Mutex::Mutex() {
    static_assert(sizeof(m_section) == sizeof(CRITICAL_SECTION));
    static_assert(alignof(CRITICAL_SECTION) <= alignof(void*));
    InitializeCriticalSection(section(m_section));
}

Mutex::~Mutex() { DeleteCriticalSection(section(m_section)); }

void Mutex::lock() { EnterCriticalSection(section(m_section)); }

void Mutex::lockAt(const void* owner, int line) {
    EnterCriticalSection(section(m_section));
    m_owner = owner;
    m_ownerLine = line;
}

void Mutex::unlock() {
    // The owner is cleared while this thread still holds the section, so another thread's record
    // is never overwritten.
    m_owner = nullptr;
    m_ownerLine = 0;
    LeaveCriticalSection(section(m_section));
}

}  // namespace qv4
