#include "ZelHost/LogCacheState.h"

#include <utility>

LogCacheState LogCacheState::unread(std::wstring path)
{
    LogCacheState state;
    state.m_stage = Stage::kUnread;
    state.m_path = std::move(path);
    return state;
}

LogCacheState LogCacheState::owedSave(std::wstring path)
{
    LogCacheState state;
    state.m_stage = Stage::kRead;
    state.m_path = std::move(path);
    state.noteUnsaved();
    state.saveSoon();
    return state;
}

void LogCacheState::noteUnsaved()
{
    if (!m_unsaved)
        m_unsavedSince.start();
    m_unsaved = true;
}

void LogCacheState::saveSoon()
{
    if (m_unsaved)
        m_saveAsked = true;
}

bool LogCacheState::held() const
{
    return m_heldSince.isRunning() && m_heldSince.elapsedMs() < kHeldRetryMs;
}

bool LogCacheState::readDue(bool final) const
{
    return m_stage == Stage::kUnread && (final || !held());
}

bool LogCacheState::saveDue(bool final) const
{
    if (m_stage != Stage::kRead || !m_unsaved)
        return false;
    if (final)
        return true;
    return !held() && (m_saveAsked || m_unsavedSince.elapsedMs() >= kSaveDelayMs);
}

void LogCacheState::saveTaken()
{
    m_unsaved = false;
    m_saveAsked = false;
    m_unsavedSince.stop();
}

void LogCacheState::holdBack()
{
    m_heldSince.start();
}

// A file that is there but could not be read stays unread: nothing is saved
// over the records it holds.
void LogCacheState::readDone(LogCacheRead read)
{
    if (m_stage != Stage::kUnread)
        return;
    if (read == LogCacheRead::kUnreadable) {
        holdBack();
        return;
    }
    m_stage = Stage::kRead;
    m_found = read == LogCacheRead::kRead;
    m_heldSince.stop();
}

// A failed save is due again as soon as the file allows, not a whole save
// delay later: its records would otherwise live only in memory meanwhile.
void LogCacheState::saveDone(bool written)
{
    if (written) {
        m_heldSince.stop();
        return;
    }
    noteUnsaved();
    m_saveAsked = true;
    holdBack();
}
