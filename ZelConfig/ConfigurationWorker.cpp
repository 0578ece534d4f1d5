/*
 * Serves load and save requests on a single background thread. Callers on the window thread only
 * set a flag under m_mutex and notify m_wake. run takes a load first, then the close's save, then
 * an ordinary save. It drops the lock while the file work runs, so new requests are recorded
 * meanwhile. m_cancelLoad is atomic and is set outside the lock, so a load under way sees it
 * without the mutex. Results reach the window only through PostMessageW, so this thread never
 * waits on the window.
 */
#include "ZelConfig/ConfigurationWorker.h"

#include <chrono>
#include <utility>

#include "ZelConfig/Configuration.h"

ConfigurationWorker::ConfigurationWorker(HWND window, std::wstring path, Messages messages, std::uint32_t retryMs)
    : m_window(window), m_path(std::move(path)), m_messages(messages), m_retryMs(retryMs)
{
    // The thread captures this and reads every member, so it is started in the body, after all of
    // them are set; the destructor must join it before they go.
    m_thread = std::thread([this] { run(); });
}

ConfigurationWorker::~ConfigurationWorker()
{
    // Set before the lock is taken, so a load under way, which does not hold the mutex, stops
    // between connections and the thread can come back to the wait.
    m_cancelLoad = true;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Requests still pending once m_stop is set are never run: waitForWork returns false first.
    m_thread.join();
}

void ConfigurationWorker::load()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_loadAsked = true;
    }
    m_wake.notify_all();
}

void ConfigurationWorker::save()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_saveAsked = true;
    }
    m_wake.notify_all();
}

void ConfigurationWorker::saveForClose()
{
    // The cancel comes first so that a load under way gives way, and run then picks this save
    // ahead of an ordinary one.
    m_cancelLoad = true;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closeSaveAsked = true;
    }
    m_wake.notify_all();
}

bool ConfigurationWorker::idle()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Each flag is cleared before its work starts, so without m_working idle would report true
    // while a file is being written.
    return !m_working && !m_loadAsked && !m_saveAsked && !m_closeSaveAsked;
}

void ConfigurationWorker::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (waitForWork(lock)) {
        m_working = true;
        if (m_loadAsked) {
            m_loadAsked = false;
            // runLoad's save callback takes m_mutex itself, and std::mutex is not recursive, so
            // the lock must be free here.
            lock.unlock();
            runLoad();
            lock.lock();
        } else if (m_closeSaveAsked) {
            runCloseSave(lock);
        } else if (m_saveAsked) {
            runSave(lock);
        }
        m_working = false;
    }
}

// False once the worker is to stop.
bool ConfigurationWorker::waitForWork(std::unique_lock<std::mutex>& lock)
{
    // The predicate form ignores spurious wakeups and catches a request whose notify came before
    // this wait began.
    m_wake.wait(lock, [this] { return m_stop || m_loadAsked || m_saveAsked || m_closeSaveAsked; });
    return !m_stop;
}

// A save asked for during the load lands between two of its connections;
// one that found the file in use is tried again after the load.
void ConfigurationWorker::runLoad()
{
    // Once the file was found in use, this load makes no further tries. The request is set back,
    // so run takes it as an ordinary save after the load.
    bool fileInUse = false;
    const auto saveAsked = [this, &fileInUse] {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_saveAsked || fileInUse)
                return;
            m_saveAsked = false;
        }
        std::uint32_t error = 0;
        // A save that landed, or failed for another reason, uses up the request.
        if (saveConfiguration(m_path, &error) || !configurationFileInUse(error))
            return;
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_saveAsked = true;
        fileInUse = true;
    };
    std::size_t fileConnections = 0;
    const ConfigurationStart start =
        startConfiguration(m_path, &m_cancelLoad, BuiltInConnections(), &fileConnections, saveAsked);
    PostMessageW(m_window, m_messages.loaded, static_cast<WPARAM>(start), static_cast<LPARAM>(fileConnections));
}

// A save that found the file in use stays asked for and is tried again
// after the retry pause, unless the close's save or the end comes first.
void ConfigurationWorker::runSave(std::unique_lock<std::mutex>& lock)
{
    // Cleared before writing, so a save asked for during the write sets it again and brings
    // another pass with the later edits.
    m_saveAsked = false;
    lock.unlock();
    std::uint32_t error = 0;
    const bool saved = saveConfiguration(m_path, &error);
    lock.lock();
    if (saved || !configurationFileInUse(error))
        return;
    m_saveAsked = true;
    // The wait releases the lock, so callers can still post requests. Only a stop or the close's
    // save cuts the pause short; the retry then runs from run's next pass. With 2000 ms, a file
    // held elsewhere is tried about every two seconds.
    m_wake.wait_for(lock, std::chrono::milliseconds(m_retryMs), [this] { return m_stop || m_closeSaveAsked; });
}

void ConfigurationWorker::runCloseSave(std::unique_lock<std::mutex>& lock)
{
    m_closeSaveAsked = false;
    // One write covers both requests, so a pending ordinary save is dropped.
    m_saveAsked = false;
    lock.unlock();
    std::uint32_t error = 0;
    const bool saved = saveConfiguration(m_path, &error);
    lock.lock();
    PostMessageW(m_window, m_messages.closeSaved, saved ? 0 : error, saved ? 0 : 1);
}
