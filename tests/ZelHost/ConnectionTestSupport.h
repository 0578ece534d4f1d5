// Helpers for tests that drive a live ZelConnection: run code on its
// thread, record what its workers are told, wait for a condition in real
// time, and a temporary folder for traffic logs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedBackend.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionWorker.h"

// Polls the condition until it holds or the real-time limit passes.
bool waitUntil(const std::function<bool()>& condition, int limitMs = 5000);

// Runs jobs on its connection's thread, the way a command handler runs: the
// connection's mutex is released while the job runs.
class JobWorker : public ZelConnectionWorker
{
public:
    bool handleCommand(const std::string& text) override;

    // Posts the job and waits (real time) until it has run; false when it did
    // not run within the limit. It runs as a command, before the background
    // reads, and background work gives way to it.
    bool run(ZelConnection& connection, std::function<void(ZelConnection&)> job, int limitMs = 10000);
    // As run, but posted as a background read: it runs after every command
    // and background read queued before it, and holds up no background work.
    bool runBehind(ZelConnection& connection, std::function<void(ZelConnection&)> job, int limitMs = 10000);
    // Posts the job; the future is ready when it has run.
    std::future<void> start(ZelConnection& connection, std::function<void(ZelConnection&)> job,
                            bool behind = false);

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::function<void(ZelConnection&)>, std::promise<void>>> m_jobs;
};

// Records every callback as a line into a call log.
class RecordingWorker : public ZelConnectionWorker
{
public:
    explicit RecordingWorker(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    void attach(const std::shared_ptr<ZelConnection>& connection) override;
    void onEndpointAdded(std::uint8_t address, std::int32_t endpointId) override;
    void onEndpointRemoved(std::uint8_t address, std::int32_t endpointId) override;
    void onReply(std::uint8_t address, ByteCursor reply) override;
    void onCommand(const std::string& text) override;
    bool handleCommand(const std::string& text) override;
    void onEvent(const std::string& text) override;
    void detach(const std::shared_ptr<ZelConnection>& connection) override;
    void tick() override;

    int ticks() const { return m_ticks.load(); }

private:
    std::shared_ptr<CallLog> m_log;
    std::atomic<int> m_ticks{0};
};

// Ends the test program when the guarded code has not finished in time: a
// hang fails the run instead of blocking it.
class Watchdog
{
public:
    Watchdog(int limitMs, std::string what);
    ~Watchdog();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return m_path; }
    std::string narrow() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

std::string readFileBytes(const std::filesystem::path& path);
// The text of every file in the folder, in name order.
std::string readAllFiles(const std::filesystem::path& folder);
