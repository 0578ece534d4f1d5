#include <cstdlib>

#include "ZelHost/ZelConnection.h"
#include "ZelHost/ReplyWait.h"
#include "ZelHost/ZelConnectionRegistry.h"
#include "ZelHost/ZelConnectionWorker.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelHostFolders.h"
#include "ZelHost/ZelLogCollector.h"
#include "qv4/core/Clock.h"
#include "qv4/core/Stopwatch.h"

// The waits of this thread poll and yield the processor, so a reply is seen
// within one pass of the loop. Where it cannot send (a line that does not
// open, a connection held at the close, every device silent) it sleeps
// until work is posted or a while has passed.

void ZelConnection::startThread()
{
    if (m_thread) {
        stop();
        m_runState.store(kCreated);
    }
    // The thread keeps its connection alive until it has left run().
    m_thread = std::make_unique<std::thread>([self = shared_from_this()] { self->run(); });
}

void ZelConnection::requestStop()
{
    if (!m_thread)
        return;
    // An exited thread stays exited.
    std::int32_t state = m_runState.load();
    while (state != kExited && !m_runState.compare_exchange_weak(state, kStopping)) {
    }
    wake();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::shared_ptr<ZelConnectionBackend>& own = m_homeBackend ? m_homeBackend : m_backend;
    if (own && m_stoppedPeer.type.empty())
        m_stoppedPeer = own->peer();
    if (m_backend)
        m_backend->clearPeer();
    if (m_homeBackend)
        m_homeBackend->clearPeer();
}

void ZelConnection::holdWork()
{
    m_holdRequested.store(true);
    cancelOperation();
    wake();
}

void ZelConnection::stop()
{
    if (!m_thread)
        return;
    requestStop();
    m_thread->join();
    m_thread.reset();
}

void ZelConnection::run()
{
    zelSetThreadConnection(this);
    openTraceLog();
    // A stop requested before the thread got here must not be lost.
    std::int32_t created = kCreated;
    m_runState.compare_exchange_strong(created, kRunning);

    while (m_runState.load() != kStopping) {
        if (m_holdRequested.load()) {
            // Nothing falls due while held: only the stop wakes it.
            m_held.store(true);
            sleepFor(kHeldSleepMs);
            continue;
        }
        const std::uint32_t sent = transactionCounter();
        releaseParked();
        const Turn turn = takeTurn();
        if (turn.command == "EXIT")
            break;
        if (!turn.command.empty()) {
            m_deferred = false;
            // A reload is the connection's own work, not the user's.
            m_userWork = turn.level == WorkLevel::kCommand && turn.command != "LOAD";
            runAt(turn.level, [&] { executeCommand(turn.command); });
            m_userWork = false;
            if (m_deferred)
                park(turn.level, turn.command);
            m_deferred = false;
        } else if (turn.poll) {
            sendDuePoll(turn.address);
        }
        runWorkerTimers();
        if (!tick())
            break;
        if (turn.command.empty() && !turn.poll && transactionCounter() == sent)
            sleepWhileUnable();
    }
    shutDown();
    zelSetThreadConnection(nullptr);
}

void ZelConnection::openTraceLog()
{
    std::string name = m_backend ? m_backend->getName() : std::string("empty");
    std::wstring folder = connectionLogFolder();
    if (folder.empty() || name.empty())
        return;
    qv4::LocalTime now = qv4::nowLocalTime();
    m_traceLog.open(trafficLogPath(folder, now.month, now.day, name));
    m_traceLog.endLine();
    m_traceLog.line("Connected");
    m_trace.attach(&m_traceLog);
}

void ZelConnection::runWorkerTimers()
{
    for (const auto& worker : workersCopy()) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (worker->periodElapsed())
            worker->tick();
    }
}

void ZelConnection::shutDown()
{
    if (m_backend) {
        m_backend->close();
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_backend.reset();
    }
    for (std::int32_t endpointId : endpointIds()) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        std::shared_ptr<ZelEndpointBackend> endpoint = endpointById(endpointId);
        if (!endpoint || !endpoint->m_header.isValid())
            continue;
        for (const auto& worker : workersCopy())
            worker->onEndpointRemoved(endpoint->m_modbusAddress, endpointId);
    }
    std::shared_ptr<ZelConnection> self = shared_from_this();
    for (const auto& worker : workersCopy()) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        worker->detach(self);
    }
    finishLogCacheWork();
    m_trace.detach();
    m_traceLog.line("Exit");
    m_traceLog.endLine();
    m_runState.store(kExited);
}

bool ZelConnection::transmit(std::uint16_t, ByteCursor frame)
{
    std::shared_ptr<ZelConnectionBackend> backend = m_backend;
    if (!backend || !backend->ensureOpen())
        return false;
    // Whole frames that came before the request cannot answer it; the
    // start of one still arriving stays, so that a late answer in pieces is
    // put down to its own request once it is whole. Where a reply names its
    // request, one still on its way is told apart when it comes: a look at
    // the socket here would make every request wait for bytes that are
    // not there.
    if (!repliesNameTheirRequest())
        backend->receive(1);
    for (ByteCursor early = backend->nextFrame(); !early.empty(); early = backend->nextFrame())
        strayReply(early);
    if (!backend->send(frame)) {
        backend->addError();
        return false;
    }
    return true;
}

void ZelConnection::pump(std::int32_t receiveWaitMs)
{
    std::shared_ptr<ZelConnectionBackend> backend = m_backend;
    if (!backend || !backend->ensureOpen())
        return;
    if (!backend->receive(receiveWaitMs))
        return;
    int frames = 0;
    for (ByteCursor frame = backend->nextFrame(); !frame.empty(); frame = backend->nextFrame()) {
        std::uint8_t unit = 0;
        ByteCursor pdu;
        if (m_awaited.awaiting && answersPendingRequest(frame) && replyParts(frame, unit, pdu)
            && replyFits(expectation(), pdu))
            processReply(frame);
        else
            strayReply(frame);
        if (++frames >= kFloodFrameCount) {
            m_traceLog.write("[BUG] Connection is flooded. Disconnecting.");
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            m_backend.reset();
            return;
        }
    }
}

std::vector<std::uint8_t> ZelConnection::sendPacketBlock(std::uint8_t address, ByteCursor pdu, std::int32_t timeoutMs)
{
    if (!endpointByAddress(address))
        return {};
    const std::int32_t timeout =
        timeoutMs != 0 ? timeoutMs : m_replyTimeoutBaseMs + kReplyTimeoutPerByteMs * static_cast<std::int32_t>(pdu.size());
    Exchange done = exchange(address, pdu, timeout);
    if (done.result == Exchange::kNoAnswer)
        m_traceLog.line(std::to_string(address) + ": sendPacketBlock failed");
    return std::move(done.answer);
}

bool ZelConnection::tick()
{
    if (m_runState.load() == kStopping)
        return false;
    probeSilentDevices();
    pump();
    postLogRequests();
    runLogCacheWork();
    idlePoll();
    if (m_backend && m_backend->errorCount() > kMaxErrorCount)
        recreateTransport();
    std::this_thread::yield();
    return true;
}

// A line that does not open is tried again after a pause of its own; while
// every device is silent, the next probe falls due. Posted work wakes it.
void ZelConnection::sleepWhileUnable()
{
    std::shared_ptr<ZelConnectionBackend> backend = m_backend;
    if (!backend || !backend->ensureOpen())
        sleepFor(kClosedLineSleepMs);
    else if (allSilent())
        sleepFor(kIdleSleepMs);
}

void ZelConnection::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_workPosted = true;
    }
    m_wakeUp.notify_all();
}

void ZelConnection::sleepFor(std::int32_t ms)
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_wakeUp.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_workPosted; });
    m_workPosted = false;
}

void ZelConnection::idlePoll()
{
    std::uint8_t address = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_lastReplyTimer.hasElapsedMs(kIdleAfterMs)
            || !m_idlePollTimer.hasElapsedMs(static_cast<std::uint64_t>(m_idlePollPeriodMs)))
            return;
        m_idlePollTimer.restart();
        if (m_idlePollPeriodMs == 0 || m_endpoints.empty() || !m_backend)
            return;
        address = m_endpoints[static_cast<std::size_t>(std::rand()) % m_endpoints.size()]->m_modbusAddress;
    }
    // The probe waits without the mutex, so the user interface is not held up.
    if (!userCommandWaits())
        probe(address);
}

void ZelConnection::recreateTransport()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const PeerDescriptor peer = m_backend ? m_backend->peer() : PeerDescriptor{};
    std::shared_ptr<ZelConnectionBackend> rebuilt = m_backend ? m_backend->rebuilt() : nullptr;
    if (m_backend)
        m_backend->close();
    m_backend = std::move(rebuilt);
    if (m_backend) {
        m_traceLog.line("Recovering connection " + peer.address);
        m_backend->open();
    } else {
        m_traceLog.line("Failed to recreate connection" + peer.address);
    }
}
