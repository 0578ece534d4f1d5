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
    // Posts a new mark behind the user's commands and the window's
    // configuration reads; the mark to wait for.
    static std::string post(ZelConnection& connection)
    {
        const std::string mark = nextMark();
        connection.postConfigRead(mark);
        return mark;
    }
    // Posts a new mark behind the user's commands only: the window's reads
    // for a device that answers nowhere wait behind the connection's reloads
    // for as long as it stays silent.
    static std::string postBehindCommands(ZelConnection& connection)
    {
        const std::string mark = nextMark();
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
    static std::string nextMark()
    {
        static std::atomic<int> marks{0};
        return kPrefix + std::to_string(++marks);
    }

    mutable std::mutex m_mutex;
    std::string m_last;
};
