#pragma once
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "ZelHost/ZelConnectionWorker.h"

// Runs a job on its connection's thread the way a command of the connection
// runs there: with the connection's mutex released, so that the job may run
// synchronous transactions.
class BenchJobWorker : public ZelConnectionWorker
{
public:
    using Job = std::function<void(ZelConnection&)>;

    bool handleCommand(const std::string& text) override;

    // Posts the job and waits until it has run; false when it did not finish
    // within limitMs. A job must keep what it writes alive by itself, since
    // it may still run after a false result.
    bool run(ZelConnection& connection, Job job, int limitMs);

private:
    std::mutex m_mutex;
    Job m_job;
    std::promise<void> m_done;
};
