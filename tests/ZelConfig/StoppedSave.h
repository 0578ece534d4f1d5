#pragma once
// Another program's save of the configuration file that stopped while it
// held the programs' lock: it holds it until the test lets it go on, then
// does what it had still to do (its replace, say) and lets go of the lock.
#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include "qv4/core/FileUpdateLock.h"

class StoppedSave
{
public:
    explicit StoppedSave(const std::wstring& path, std::function<void()> rest = {})
        : m_held(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_goOn(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_thread([this, path, rest = std::move(rest)] {
              const qv4::FileUpdateLock lock(path);
              SetEvent(m_held);
              WaitForSingleObject(m_goOn, 30000);
              if (rest)
                  rest();
          })
    {
        WaitForSingleObject(m_held, 30000);
    }
    ~StoppedSave()
    {
        goOn();
        CloseHandle(m_held);
        CloseHandle(m_goOn);
    }
    StoppedSave(const StoppedSave&) = delete;
    StoppedSave& operator=(const StoppedSave&) = delete;

    // Lets the save go on now, from any thread.
    void letGoOn() { SetEvent(m_goOn); }
    // Lets it go on and waits for its end.
    void goOn()
    {
        letGoOn();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    HANDLE m_held;
    HANDLE m_goOn;
    std::thread m_thread;
};
