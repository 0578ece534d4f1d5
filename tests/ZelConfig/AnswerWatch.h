#pragma once
// The longest the window took to answer a message while it was watched: a
// thread sends it one message after another, as the system does to find
// whether a program still answers.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

class AnswerWatch
{
public:
    explicit AnswerWatch(HWND window)
        : m_thread([this, window] {
              while (!m_stop) {
                  const auto sent = std::chrono::steady_clock::now();
                  DWORD_PTR result = 0;
                  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 120000, &result);
                  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - sent)
                                          .count();
                  m_longestMs = std::max<long long>(m_longestMs, tookMs);
                  Sleep(20);
              }
          })
    {
    }
    ~AnswerWatch() { stop(); }
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    // The longest wait since the watch began or since the last lap, which
    // starts a new one.
    long long lap() { return m_longestMs.exchange(0); }
    long long stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_longestMs;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_longestMs{0};
    std::thread m_thread;
};
