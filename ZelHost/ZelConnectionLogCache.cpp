// The event-log collectors' cache files: read and written by the
// connection's thread without the connection's lock, so that a file another
// program holds never holds up the user interface, which takes that lock for
// every device value it shows. While the connection runs, a file is tried
// once and, when another program holds it, again seconds later (the
// collector's cache state keeps the pace), so that it never slows the
// connection's requests either.
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelLogCollector.h"
#include "qv4/core/StringRef.h"

namespace {

struct CacheJob
{
    std::shared_ptr<ZelLogCollector> collector;
    LogCacheWork work;
};

void takeJob(std::vector<CacheJob>& jobs, const std::shared_ptr<ZelLogCollector>& collector)
{
    if (collector && collector->hasCacheWork())
        jobs.push_back({collector, collector->takeCacheWork()});
}

std::string narrow(const std::wstring& path)
{
    return qv4::StringRef(path).toString();
}

} // namespace

void ZelConnection::runLogCacheWork()
{
    std::vector<CacheJob> jobs;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (const auto& endpoint : m_endpoints)
            takeJob(jobs, endpoint->m_logCollector);
        for (const auto& collector : m_droppedCollectors)
            takeJob(jobs, collector);
    }
    for (const CacheJob& job : jobs)
        doLogCacheJob(*job.collector, job.work);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::erase_if(m_droppedCollectors, [](const auto& collector) { return !collector->owesCacheWork(); });
}

// Every collector's unsaved records, its file read first when it still is
// unread; each file waited for a moment when another program holds it.
void ZelConnection::finishLogCacheWork()
{
    std::vector<std::shared_ptr<ZelLogCollector>> collectors;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (const auto& endpoint : m_endpoints) {
            if (endpoint->m_logCollector)
                collectors.push_back(endpoint->m_logCollector);
        }
        collectors.insert(collectors.end(), m_droppedCollectors.begin(), m_droppedCollectors.end());
        m_droppedCollectors.clear();
    }
    for (const auto& collector : collectors) {
        std::unique_lock<std::recursive_mutex> lock(m_mutex);
        collector->requestSave();
        for (LogCacheWork work = collector->takeCacheWork(true); !work.isEmpty();
             work = collector->takeCacheWork(true)) {
            lock.unlock();
            const bool done = doLogCacheJob(*collector, work);
            lock.lock();
            if (!done)
                break;
        }
    }
}

bool ZelConnection::doLogCacheJob(ZelLogCollector& collector, const LogCacheWork& work)
{
    LogCacheOutcome outcome = doLogCacheWork(work);
    const bool succeeded = outcome.succeeded();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (std::size_t i = 0; i < work.saves.size(); ++i) {
        if (!outcome.written[i])
            m_traceLog.line("Saving log to " + narrow(work.saves[i].path) + " failed");
    }
    if (!work.loadPath.empty())
        m_traceLog.line("Reading log from " + narrow(work.loadPath)
                        + (outcome.read == LogCacheRead::kUnreadable ? " failed" : " succeeded"));
    collector.finishCacheWork(work, std::move(outcome));
    return succeeded;
}

void ZelConnection::keepForFinalSave(const ZelEndpointBackend& dropped)
{
    if (!dropped.m_logCollector)
        return;
    dropped.m_logCollector->requestSave();
    m_droppedCollectors.push_back(dropped.m_logCollector);
}
