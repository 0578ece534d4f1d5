// The event-log collectors' cache files: read and written by the
// connection's thread without the connection's lock, so that a file another
// program holds for a while never holds up the user interface, which takes
// that lock for every device value it shows.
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
        m_droppedCollectors.clear();
    }
    for (CacheJob& job : jobs) {
        LogCacheOutcome outcome = doLogCacheWork(job.work);
        const bool read = outcome.read == LogCacheRead::kRead;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        job.collector->finishCacheWork(job.work, std::move(outcome));
        if (!job.work.loadPath.empty())
            m_traceLog.line("Reading log from " + qv4::StringRef(job.work.loadPath).toString()
                            + (read ? " succeeded" : " failed"));
    }
}

void ZelConnection::keepForFinalSave(const ZelEndpointBackend& dropped)
{
    if (!dropped.m_logCollector)
        return;
    dropped.m_logCollector->requestSave();
    m_droppedCollectors.push_back(dropped.m_logCollector);
}
