#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionWorker.h"

namespace {

constexpr std::string_view kUserTag = "!USERTAG";

} // namespace

// Every command is shown to the workers first; then the command words are
// tried in order; a text no word takes goes to the workers' handlers.
void ZelConnection::executeCommand(std::string_view text)
{
    const std::string command(text);
    for (const auto& worker : workersCopy()) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        worker->onCommand(command);
    }

    if (command == "CONNECT") {
        cancelOperation();
        recreateTransport();
        return;
    }
    if (command == "DISCONNECT") {
        cancelOperation();
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_backend)
            m_backend->close();
        m_backend.reset();
        return;
    }

    std::string offered = command;
    if (command.starts_with(kUserTag)) {
        offered = command.substr(kUserTag.size());
        postEvent(std::string(kUserTag) + offered);
    }
    for (const auto& worker : workersCopy()) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (worker->handleCommand(offered))
            return;
    }
}
