// The event-log collectors' page reads: asked for one at a time on every
// pass of the thread, queued with the other background reads behind the
// user's commands, and each read's outcome told back to its collector.
#include "ZelHost/BlockFiling.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelLogCollector.h"

namespace {

// Modbus exception replies to a function-3 read (MODBUS Application
// Protocol V1.1b3, section 7).
constexpr std::uint8_t kReadRefused = 0x83;
constexpr std::uint8_t kIllegalDataAddress = 2;
constexpr std::uint8_t kReadHolding = 3;

// The reply that the read left in the device's reply buffer: the page's,
// the answer to the probe that follows an unanswered try, or nothing.
LogPageReply logPageReply(const std::vector<std::uint8_t>& reply)
{
    if (reply.empty())
        return LogPageReply::kSilent;
    if (reply[0] == kReadHolding)
        return LogPageReply::kAnswered;
    if (reply[0] == kReadRefused && reply.size() >= 2 && reply[1] == kIllegalDataAddress)
        return LogPageReply::kNoSuchPage;
    return LogPageReply::kFailed;
}

} // namespace

void ZelConnection::postLogRequests()
{
    if (!postAllowed())
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& endpoint : m_endpoints) {
        if (!endpoint->m_logCollector)
            continue;
        std::string request = endpoint->m_logCollector->nextRequest();
        if (!request.empty())
            m_backgroundCommands.push_back(std::move(request));
    }
}

void ZelConnection::readLogPage(std::uint8_t address, std::uint16_t page)
{
    std::shared_ptr<ZelEndpointBackend> endpoint = endpointByAddress(address);
    if (endpoint) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        endpoint->m_replyBuffer.clear();
    }
    const std::uint32_t requests = transactionCounter();
    readRegisters(address, static_cast<std::uint16_t>(DeviceRegister::kFirstLogPage + page),
                  DeviceRegister::kLogPageBytes, 1);
    const bool sent = transactionCounter() != requests;
    // A page left for its silent device is read when the command runs
    // again, once the device answers.
    if (!sent && m_deferred)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!endpoint || !endpoint->m_logCollector)
        return;
    // An answer that may be another page's was not filed.
    const LogPageReply reply = !sent                ? LogPageReply::kNotSent
                               : m_lastAnswerUnsure ? LogPageReply::kFailed
                                                    : logPageReply(endpoint->m_replyBuffer);
    endpoint->m_logCollector->onPageDone(page, reply);
}
