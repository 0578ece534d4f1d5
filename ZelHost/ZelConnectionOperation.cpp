/*
 * Tracks the single operation the connection runs at a time (name, progress text, result, and
 * whether it may be cancelled) under m_mutex, plus an atomic cancel flag. beginOperation claims
 * the slot. setProgress records progress and reports whether work should go on. endOperation frees
 * the slot but keeps the result for operationInfo.
 */
#include <thread>

#include "ZelHost/ZelConnection.h"

OperationInfo ZelConnection::operationInfo() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_operation;
}

bool ZelConnection::beginOperation(const std::string& name, bool cancellable)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_operation.name.empty() && !m_operation.cancellable) {
            m_traceLog.line("Cannot cancel " + m_operation.name);
            return false;
        }
    }
    qv4::PreciseTimer waited;
    // A cancellable operation still running gets up to kOperationWaitMs to clear its name; the
    // lock is dropped between checks so it can call endOperation.
    while (!waited.hasElapsedMs(kOperationWaitMs)) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (m_operation.name.empty())
                break;
        }
        std::this_thread::yield();
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_operation.name.empty()) {
        m_traceLog.line("Failed to cancel " + m_operation.name);
        return false;
    }
    m_operation = OperationInfo{name, std::string(), std::string(), cancellable};
    // Cleared so that a cancel meant for the previous operation does not stop this one.
    m_cancel.store(false);
    return true;
}

void ZelConnection::endOperation(const std::string& result)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_operation.name.clear();
    m_operation.progress.clear();
    m_operation.result = result;
    m_operation.cancellable = false;
    m_cancel.store(false);
}

bool ZelConnection::setProgress(const std::string& text)
{
    // A false return tells the caller to stop; the progress text is then left as it was.
    if (m_runState.load() == kStopping || m_cancel.load())
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_operation.progress = text;
    return true;
}

bool ZelConnection::cancelOperation()
{
    // Returns the flag's previous value, so true means a cancel was already pending.
    return m_cancel.exchange(true);
}

std::uint32_t ZelConnection::msSinceLastResponse() const
{
    if (m_runState.load() != kRunning)
        return kNoResponseMs;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::uint64_t ms = m_lastReplyTimer.elapsedMs();
    // Capped at kNoResponseMs, which is also the answer whenever the connection is not running.
    return ms < kNoResponseMs ? static_cast<std::uint32_t>(ms) : kNoResponseMs;
}
