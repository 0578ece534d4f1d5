/*
 * Keeps one process-wide table that maps each subclassed window to its dispatcher. The table is a
 * function-local static guarded by its own mutex, so all three calls lock it for the whole scan.
 * remove never erases an entry; it clears it to a free slot, and set reuses free slots before it
 * appends. Because of this the vector only grows, and find can match a free slot only for a null
 * HWND, which returns a null procedure anyway.
 */
#include "qv4/nt/NtWindowRegistry.h"

#include <mutex>
#include <vector>

#include "qv4/core/Mutex.h"

namespace qv4 {

namespace {

struct Entry {
    HWND hwnd;
    NtWindowProc::NtWindowProcedure* procedure;
};

// Made on first use, destroyed at process exit. An entry with a null HWND is free.
struct Table {
    Mutex mutex;
    std::vector<Entry> entries;
};

Table& table() {
    static Table instance;
    return instance;
}

}  // namespace

NtWindowProc::NtWindowProcedure* NtWindowRegistry::find(HWND hwnd) {
    Table& t = table();
    std::lock_guard<Mutex> lock(t.mutex);
    for (const Entry& entry : t.entries) {
        if (entry.hwnd == hwnd)
            return entry.procedure;
    }
    return nullptr;
}

// Example: with [{A,p},{free}], set(A,p) returns true at once, and set(B,p) fails because p is
// already entered under A. set(B,q) overwrites the free slot. The target ends as the last slot
// scanned that holds hwnd or is free, and a new entry is appended only when none was seen.
bool NtWindowRegistry::set(HWND hwnd, NtWindowProc::NtWindowProcedure* procedure) {
    Table& t = table();
    std::lock_guard<Mutex> lock(t.mutex);
    Entry* target = nullptr;
    for (Entry& entry : t.entries) {
        if (entry.hwnd == hwnd && entry.procedure == procedure)
            return true;
        // A free slot has a null HWND, so a procedure left in a cleared entry would not block it
        // here.
        if (entry.procedure == procedure && entry.hwnd != nullptr) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        if (entry.hwnd == hwnd || entry.hwnd == nullptr)
            target = &entry;
    }
    if (target)
        *target = {hwnd, procedure};
    else
        t.entries.push_back({hwnd, procedure});
    return true;
}

void NtWindowRegistry::remove(HWND hwnd, NtWindowProc::NtWindowProcedure* procedure) {
    Table& t = table();
    std::lock_guard<Mutex> lock(t.mutex);
    for (Entry& entry : t.entries) {
        // Only a slot holding both values is freed. A window that has since been given another
        // procedure keeps its entry.
        if (entry.hwnd == hwnd && entry.procedure == procedure)
            entry = {nullptr, nullptr};
    }
}

}  // namespace qv4
