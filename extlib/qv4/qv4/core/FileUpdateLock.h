#pragma once
// Programs that update one shared file (read it, work out its new content
// from what they read, replace it) hold this lock around the three steps, so
// that their updates follow one another: without it both could start from
// the same content, and the later replacement would drop the earlier one's
// changes. The lock is named after the file's full path, so every process
// that updates the file through it takes the same one; a holder that ends,
// even killed, lets go of it.
#include <string>

#include "qv4/core/SharedFile.h"

namespace qv4 {

// A holder reads and replaces the file, each step waiting up to
// kSharedFileWaitMs for other programs: a lock held longer than both waits
// belongs to a holder that hangs, and is not waited for any further.
constexpr int kFileUpdateWaitMs = 2 * kSharedFileWaitMs + 1000;

class FileUpdateLock {
public:
    // Waits for another holder, at most kFileUpdateWaitMs on the library's
    // clock.
    explicit FileUpdateLock(const std::wstring& path);
    ~FileUpdateLock();
    FileUpdateLock(const FileUpdateLock&) = delete;
    FileUpdateLock& operator=(const FileUpdateLock&) = delete;

    // False when the wait ended without the lock (or it could not be made):
    // the update then goes ahead unguarded.
    bool held() const { return m_held; }

private:
    void* m_mutex = nullptr;
    bool m_held = false;
};

}  // namespace qv4
