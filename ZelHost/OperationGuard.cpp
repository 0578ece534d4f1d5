/*
 * Ties a guard's lifetime to the connection's begin, progress and end calls, so an early return
 * still ends an operation that was begun.
 */
#include "ZelHost/OperationGuard.h"

#include "ZelHost/ZelConnection.h"

OperationGuard::~OperationGuard()
{
    if (m_running)
        m_connection.endOperation(std::string());
}

bool OperationGuard::begin(const std::string& name, bool cancellable)
{
    m_running = m_connection.beginOperation(name, cancellable);
    return m_running;
}

bool OperationGuard::setProgressPercent(std::int32_t done, std::int32_t total)
{
    // Computed in 64 bits so done * 100 cannot overflow. Done 3 of total 4 gives "75%", and a zero
    // total gives "0%".
    std::int64_t percent = total != 0 ? std::int64_t{done} * 100 / total : 0;
    return m_connection.setProgress(std::to_string(percent) + "%");
}

bool OperationGuard::setProgressText(const std::string& text)
{
    return m_connection.setProgress(text);
}

void OperationGuard::finish(const std::string& result)
{
    m_running = false;
    m_connection.endOperation(result);
}
