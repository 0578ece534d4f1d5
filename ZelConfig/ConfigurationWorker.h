#pragma once
// The configuration file is loaded and saved on a thread of its own, so that
// the window never waits for it: a large file, a file another program holds,
// or the other program's save under way. What it did is posted back to the
// window.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class ConfigurationWorker {
public:
    // Posted to the window: loadedMessage when the load ended (wParam: the
    // ConfigurationStart; lParam: the number of connections of the file
    // when the opening limit left some closed, else 0), closeSavedMessage
    // when a save asked for by saveForClose ended (wParam: 0 when it
    // landed, else the system error, see configurationFileInUse; lParam 1
    // when it did not land).
    struct Messages {
        UINT loaded;
        UINT closeSaved;
    };
    // A save that found the file in use by another program is tried again
    // after retryMs.
    static constexpr std::uint32_t kRetryMs = 2000;

    ConfigurationWorker(HWND window, std::wstring path, Messages messages, std::uint32_t retryMs = kRetryMs);
    // Ends a load under way between two connections, lets a save under way
    // end, and joins the thread.
    ~ConfigurationWorker();
    ConfigurationWorker(const ConfigurationWorker&) = delete;
    ConfigurationWorker& operator=(const ConfigurationWorker&) = delete;

    // Loads the file, or starts on the built-in connections (once, first).
    void load();
    // Saves the program's edits; during a load, between two of its
    // connections.
    void save();
    // Ends a load under way, then saves; the result is posted.
    void saveForClose();
    // Nothing asked for and nothing under way.
    bool idle();

private:
    void run();
    bool waitForWork(std::unique_lock<std::mutex>& lock);
    void runLoad();
    void runSave(std::unique_lock<std::mutex>& lock);
    void runCloseSave(std::unique_lock<std::mutex>& lock);

    HWND m_window;
    std::wstring m_path;
    Messages m_messages;
    std::uint32_t m_retryMs;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_loadAsked = false;
    bool m_saveAsked = false;
    bool m_closeSaveAsked = false;
    bool m_working = false;
    bool m_stop = false;
    std::atomic<bool> m_cancelLoad{false};
    std::thread m_thread;
};
