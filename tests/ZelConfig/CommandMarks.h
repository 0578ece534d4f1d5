#pragma once
// Lets a test wait until a connection has run every command posted before a
// point: a mark command goes in there, and this worker of the connection
// sees it come up.
#include <atomic>
#include <mutex>
#include <string>

#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionWorker.h"

class CommandMarks : public ZelConnectionWorker {
public:
    static constexpr char kPrefix[] = "!USERTAG test mark ";

    void onCommand(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (text.starts_with(kPrefix))
            m_last = text;
    }
    // Posts a new mark behind everything queued; the mark to wait for.
    static std::string post(ZelConnection& connection)
    {
        static std::atomic<int> marks{0};
        const std::string mark = kPrefix + std::to_string(++marks);
        connection.postCommand(mark);
        return mark;
    }
    // The last mark that the connection took.
    std::string last() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_last;
};
