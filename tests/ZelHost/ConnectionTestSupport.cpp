/*
 * Implements the helpers for tests that drive a live connection: a real-time poll, a worker that
 * runs queued jobs on the connection's thread, a worker that logs every callback into a shared
 * call log, a watchdog thread that ends the process on a hang, and a temporary folder that deletes
 * itself. JobWorker::start queues a job with its promise under the worker's own mutex and then
 * posts a "JOB" command. Each "JOB" the connection later offers takes the oldest queued job,
 * whichever post added it.
 */
#include "ConnectionTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// The condition is checked before the deadline, so one that already holds returns true even with a
// zero limit; after that it is polled about once per millisecond.
bool waitUntil(const std::function<bool()>& condition, int limitMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Other texts return false so they stay with the other workers. Every "JOB" is claimed, even when
// no job is left to run.
bool JobWorker::handleCommand(const std::string& text)
{
    if (text != "JOB")
        return false;
    std::function<void(ZelConnection&)> job;
    std::promise<void> done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_jobs.empty())
            return true;
        job = std::move(m_jobs.front().first);
        done = std::move(m_jobs.front().second);
        m_jobs.erase(m_jobs.begin());
    }
    std::shared_ptr<ZelConnection> c = connection();
    // The interpreter calls workers with the mutex held once; command
    // handlers run without it.
    c->mutex().unlock();
    job(*c);
    // The mutex is taken back before returning, and the promise is fulfilled only after that, so a
    // waiter is released once both the job and the relock are done.
    c->mutex().lock();
    done.set_value();
    return true;
}

std::future<void> JobWorker::start(ZelConnection& connection, std::function<void(ZelConnection&)> job, bool behind)
{
    // The future is taken before the command is posted, so the job may run and fulfil its promise
    // even before start returns.
    std::future<void> done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.emplace_back(std::move(job), std::promise<void>());
        done = m_jobs.back().second.get_future();
    }
    if (behind)
        connection.postBackgroundCommand("JOB");
    else
        connection.postCommand("JOB");
    return done;
}

bool JobWorker::run(ZelConnection& connection, std::function<void(ZelConnection&)> job, int limitMs)
{
    // On a timeout the job stays queued and still runs when its "JOB" arrives; only the waiting
    // stops.
    std::future<void> done = start(connection, std::move(job));
    return done.wait_for(std::chrono::milliseconds(limitMs)) == std::future_status::ready;
}

bool JobWorker::runBehind(ZelConnection& connection, std::function<void(ZelConnection&)> job, int limitMs)
{
    std::future<void> done = start(connection, std::move(job), true);
    return done.wait_for(std::chrono::milliseconds(limitMs)) == std::future_status::ready;
}

void RecordingWorker::attach(const std::shared_ptr<ZelConnection>& connection)
{
    ZelConnectionWorker::attach(connection);
    m_log->add("attach");
}

void RecordingWorker::onEndpointAdded(std::uint8_t address, std::int32_t)
{
    m_log->add("added " + std::to_string(address));
}

void RecordingWorker::onEndpointRemoved(std::uint8_t address, std::int32_t)
{
    m_log->add("removed " + std::to_string(address));
}

void RecordingWorker::onReply(std::uint8_t address, ByteCursor)
{
    m_log->add("reply " + std::to_string(address));
}

void RecordingWorker::onCommand(const std::string& text)
{
    m_log->add("command " + text);
}

bool RecordingWorker::handleCommand(const std::string& text)
{
    m_log->add("offered " + text);
    return false;
}

void RecordingWorker::onEvent(const std::string& text)
{
    m_log->add("event " + text);
}

void RecordingWorker::detach(const std::shared_ptr<ZelConnection>& connection)
{
    ZelConnectionWorker::detach(connection);
    // A null connection is logged as "detach null", so tests can tell it apart from a real detach.
    m_log->add(connection ? "detach" : "detach null");
}

void RecordingWorker::tick()
{
    // Atomic, so ticks() can be read from the test thread while the connection thread counts.
    ++m_ticks;
}

Watchdog::Watchdog(int limitMs, std::string what)
{
    // The predicate wait copes with spurious wakeups and with a finish signalled before the wait
    // begins. On a timeout, std::_Exit ends the process without running destructors, so a stuck
    // thread cannot block the exit.
    m_thread = std::thread([this, limitMs, what = std::move(what)] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_done.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_finished; })) {
            std::fprintf(stderr, "\nWatchdog: %s did not finish within %d ms\n", what.c_str(), limitMs);
            std::fflush(stderr);
            std::_Exit(3);
        }
    });
}

Watchdog::~Watchdog()
{
    {
        // The flag is set under the mutex before the notify, so the watchdog thread cannot miss
        // it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}

TempFolder::TempFolder()
{
    // The static counter keeps names distinct when two folders are made in the same clock tick.
    static std::atomic<int> counter{0};
    m_path = std::filesystem::temp_directory_path()
        / ("zelconn_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_"
           + std::to_string(counter++));
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_path, ignored);
}

std::string readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened gives an empty string.
    out << in.rdbuf();
    return out.str();
}

std::string readAllFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    // Paths are sorted so the joined text does not depend on the order the directory is listed in.
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& f : files)
        text += readFileBytes(f);
    return text;
}
