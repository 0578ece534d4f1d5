/*
 * Runs a caller's job on the connection's thread. run stores the job and a fresh promise under the
 * worker's mutex, posts BENCH_JOB and waits on the future for up to limitMs. handleCommand takes
 * both out under that mutex, runs the job, then fulfils the promise.
 */
#include "BenchJobWorker.h"

#include <chrono>

#include "ZelHost/ZelConnection.h"

namespace {

constexpr const char* kCommand = "BENCH_JOB";

} // namespace

bool BenchJobWorker::handleCommand(const std::string& text)
{
    if (text != kCommand)
        return false;
    Job job;
    std::promise<void> done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        job = std::move(m_job);
        done = std::move(m_done);
    }
    std::shared_ptr<ZelConnection> owner = connection();
    if (owner && job) {
        // Handlers are called with the mutex held once; a transaction must
        // not hold it while it waits for the device.
        owner->mutex().unlock();
        job(*owner);
        owner->mutex().lock();
    }
    // The promise is set even when there is no owner or no job, so run does not wait out its
    // limit.
    done.set_value();
    return true;
}

bool BenchJobWorker::run(ZelConnection& connection, Job job, int limitMs)
{
    std::future<void> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = std::move(job);
        m_done = std::promise<void>();
        finished = m_done.get_future();
    }
    connection.postCommand(kCommand);
    return finished.wait_for(std::chrono::milliseconds(limitMs)) == std::future_status::ready;
}
