#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ZelHost/LateReplyWatch.h"
#include "ZelHost/LineTurns.h"
#include "ZelHost/ModbusMaster.h"
#include "ZelHost/OperationInfo.h"
#include "ZelHost/PeerDescriptor.h"
#include "ZelHost/ReplyWait.h"
#include "ZelHost/RequestQueueEntry.h"
#include "ZelHost/ZelConnectionBackend.h"
#include "ZelHost/ZelConnectionTrace.h"
#include "ZelHost/ZelTrafficLog.h"
#include "qv4/core/PreciseTimer.h"
#include "qv4/core/Stopwatch.h"

class AlgCfgBlock;
class ApproxBlock;
class InCfgBlock;
class OperationGuard;
class RtcBlock;
class SecBlock;
class SimBlock;
class SrvBlock;
class TcpBlock;
class ZelConnectionWorker;
class ZelEndpointBackend;
class ZelLogCollector;
struct LogCacheWork;

// One bus: a transport to a group of devices (one COM port, one TCP host and
// port, or the emulator), the devices found on it, the worker thread that
// does all of its Modbus traffic, the command queue into that thread and the
// event queue out of it, and the long operation it runs. Every connection is
// listed in a process-wide registry, where the user interface finds it by
// connection id or endpoint id.
//
// Locks, and the rules that keep them free of deadlocks:
// - Each connection has one recursive mutex (mutex()). It guards the queues,
//   the operation record, the endpoints and their images, the workers and
//   the backend pointer. The run state and the cancel flag are atomics.
// - The registry mutex guards the registry and its endpoint-id index. It is
//   a leaf: no other lock is ever taken while it is held, in particular no
//   connection's mutex. A connection may take it while holding its own mutex.
// - No thread holds the mutexes of two connections at once. Hence
//   findByEndpoint never locks a connection, and on a connection's own thread
//   it resolves only that connection's endpoints.
// - The backend's peer lock and the traffic log's lock are leaves as well.
// - The worker thread holds its mutex only for short steps and around worker
//   callbacks, never while it waits for a device or for a file.
//
// Work runs by levels: the user's commands first, then the configuration
// reads the user interface posts, then the background work (the strings
// loader, the event-log pages, the configuration reader reading again what
// a failed write carried, the queued requests and the idle poll). Work of a
// lower level gives way to a higher one between its requests, so that a
// command waits for at most the one request on the line.
class ZelConnection : public ModbusMaster, public std::enable_shared_from_this<ZelConnection>
{
public:
    using ConnectionCreatedHandler = std::function<void(const std::shared_ptr<ZelConnection>&)>;
    using EndpointCreatedHandler = std::function<void(ZelEndpointBackend&)>;

    enum RunState : std::int32_t
    {
        kCreated = 0,
        kRunning = 1,
        kStopping = 2,
        kExited = 3,
    };

    // The levels of work on the connection's thread, the first first.
    enum class WorkLevel : std::uint8_t
    {
        kCommand,
        kConfigRead,
        kBackground,
    };

    // A synchronous transaction waits this plus 12 ms per PDU byte.
    static constexpr std::int32_t kDefaultReplyTimeoutBaseMs = 200;
    static constexpr std::int32_t kReplyTimeoutPerByteMs = 12;
    static constexpr std::int32_t kDefaultIdlePollPeriodMs = 15000;
    // A link is probed only after this long without any reply.
    static constexpr std::int32_t kIdleAfterMs = 4000;
    // More consecutive failed transactions than this rebuild the transport.
    static constexpr std::int32_t kMaxErrorCount = 12;
    // A pump that receives more frames than this drops the transport.
    static constexpr int kFloodFrameCount = 4098;
    // How long beginOperation waits for a cancellable operation to end.
    static constexpr std::int32_t kOperationWaitMs = 800;
    static constexpr std::uint32_t kNoResponseMs = 0xFFFFFFF;
    // A device is silent after this many requests in a row without an
    // answer, and probed once a period then.
    static constexpr int kSilentAfterMisses = 2;
    static constexpr std::int32_t kSilentProbeMs = 5000;
    // A device whose answer came after its wait, and named its request,
    // rests then: its work gives the line to the others' for this many times
    // as long as the request held it.
    static constexpr std::int32_t kRestPerWait = 4;

    // --- Creation and registry (user-interface thread) ---

    // A running connection to an equal peer when there is one; else a new,
    // registered and started connection; empty when the backend's open
    // failed.
    static std::shared_ptr<ZelConnection> create(std::shared_ptr<ZelConnectionBackend> backend, ModbusMode mode);
    static std::shared_ptr<ZelConnection> findById(std::int32_t id);
    // The connection holding the endpoint. On a connection's thread only that
    // connection's own endpoints are found.
    static std::shared_ptr<ZelConnection> findByEndpoint(std::int32_t endpointId);
    static std::vector<std::shared_ptr<ZelConnection>> all();
    // Stops and joins the connection, then drops it from the registry.
    static void remove(std::int32_t id);
    static void setConnectionCreatedHandler(ConnectionCreatedHandler handler);
    static void setEndpointCreatedHandler(EndpointCreatedHandler handler);

    ~ZelConnection() override;

    std::int32_t id() const { return m_id; }
    std::recursive_mutex& mutex() const { return m_mutex; }
    std::int32_t runState() const { return m_runState.load(); }

    // --- Endpoints (any thread) ---

    // Replaces an endpoint at the same address; returns the new endpoint id.
    std::int32_t addEndpoint(std::shared_ptr<ZelEndpointBackend> endpoint);
    // Takes the endpoint at that address out of the list (keeping the
    // others' order); empty when there is none.
    std::shared_ptr<ZelEndpointBackend> removeEndpoint(std::uint8_t address);
    std::shared_ptr<ZelEndpointBackend> endpointByAddress(std::uint8_t address) const;
    std::shared_ptr<ZelEndpointBackend> endpointById(std::int32_t endpointId) const;
    std::int32_t endpointIdByAddress(std::uint8_t address) const;
    // 0 when the connection has no such endpoint.
    std::uint8_t addressOfEndpoint(std::int32_t endpointId) const;
    std::vector<std::int32_t> endpointIds() const;
    std::uint8_t activeAddress() const;
    void setActiveAddress(std::uint8_t address);
    void postAddEndpoint(std::uint8_t address);
    // Ends the entry at address at once (the command "DEL_EP" does it in
    // the queue's order): the workers hear of it, its image is cleared and
    // it leaves the list.
    void dropEndpoint(std::uint8_t address);

    // --- Transport information (user-interface thread) ---

    // The backend's descriptor; empty without a backend. A stopping
    // connection keeps the one it had: only its backend forgets it.
    PeerDescriptor peer() const;
    // The backend's status, or "Пусто" without a backend.
    std::wstring statusText() const;

    // --- Thread control ---

    void startThread();
    // Asks the thread to end; the backend forgets the peer, so that the
    // stopping connection is not rebuilt, and the registry no longer hands
    // it out.
    void requestStop();
    // requestStop, then joins the thread.
    void stop();
    // For the close: the command under way ends as a stop would end it (a
    // request that went out is answered or times out, a restart is no
    // longer listened for, an operation is cancelled) and no further command
    // is run, but the connection keeps its peer and its devices until it is
    // stopped. isHeld tells when the thread got there.
    void holdWork();
    bool isHeld() const { return m_held.load(); }

    // --- Queues (any thread) ---

    // Refused once the connection is stopping.
    void postCommand(const std::string& text);
    void postCommandFront(const std::string& text);
    // A background read (the strings loader's, the event-log collectors',
    // a read again of what a failed write carried): it waits behind every
    // command and configuration read, also one posted later, and gives way
    // to one posted while it runs.
    void postBackgroundCommand(const std::string& text);
    // A configuration read the user interface asks for ("?CONFIGS").
    void postConfigRead(const std::string& text);
    // Queues the event and shows it to every worker.
    void postEvent(const std::string& text);
    // As postEvent, unless an equal event is still waiting.
    void postEventOnce(const std::string& text);
    // The oldest event; empty when none.
    std::string popEvent();
    void postLoad();
    // The connection's own reload of the headers: behind the user's
    // commands, with the window's reads; none while one is queued or runs.
    void postReload();
    void postScan();
    void postFetchLog(std::uint8_t address);
    void postConnect();
    void postDisconnect();
    // Nothing for address 0.
    void postRemoveEndpoint(std::uint8_t address);
    // These name the device by endpoint id and post nothing for an endpoint
    // the connection does not have; true when posted. A configuration read
    // goes ahead of the background work and gives way to the user's
    // commands, between its blocks; the strings loader's reads of device
    // strings go behind both.
    void postReadConfigs(std::int32_t endpointId, int mask);
    bool postReadString(std::int32_t endpointId, int stringId);
    bool postReadMemory(std::int32_t endpointId, std::uint16_t memoryAddress, int length);
    void postReadLogPage(std::int32_t endpointId, std::uint16_t page);
    void postResetEndpoint(std::uint8_t address, int mode);

    // --- Transactions (worker thread only) ---

    // Receives and processes what has arrived. A wait for a reply passes the
    // time it has left (at least 1 ms), so that no receive outlasts it; 0
    // lets the transport wait its own default.
    void pump(std::int32_t receiveWaitMs = 0);
    // One request to the device at address and the wait for its answer:
    // every request of the connection goes through here, once. timeoutMs is
    // the plain wait for the answer; over RTU a device that has shown late
    // answers is waited for longer (LateReplyWatch), and a late answer to a
    // read is filed when it comes. A silent device's work is parked
    // (kDeferred) but for the user's commands and its probe.
    Exchange exchange(std::uint8_t address, ByteCursor pdu, std::int32_t timeoutMs);
    // One exchange; the answer's PDU, or empty without one (timeoutMs 0: the
    // default for the PDU's length).
    std::vector<std::uint8_t> sendPacketBlock(std::uint8_t address, ByteCursor pdu, std::int32_t timeoutMs);
    // True while the running work is to give way: a user's command waits,
    // or another device's turn has come (ZelConnectionTurns.cpp). It stops
    // before its next request (a configuration read goes on later where it
    // stopped).
    bool mustGiveWay();
    bool userCommandWaits() const;
    // Queues the next log-page read of every device whose collector wants
    // one, behind the commands.
    void postLogRequests();
    // Reads and writes the event-log cache files that the collectors ask
    // for, without the connection's lock: another program may hold a file
    // for a while, and the user interface takes that lock for every value
    // it shows.
    void runLogCacheWork();
    // The cache work left before the thread ends.
    void finishLogCacheWork();
    // One collector's cache work, logged; false when a file could not be
    // read or written.
    bool doLogCacheJob(ZelLogCollector& collector, const LogCacheWork& work);
    // One pass of housekeeping; false once the connection is stopping.
    bool tick();
    // Replaces the backend with a new one to the same peer, and opens it.
    void recreateTransport();
    // Runs one command text (never "EXIT", which ends the thread).
    void executeCommand(std::string_view text);

    // --- Queued requests (worker thread only) ---

    // The "MODBUS " ["NOW "] command: queues the request, after removing
    // the entries it replaces; a period of 0 only removes. False when the
    // text is not such a command; a request text that does not parse is
    // logged and dropped (true).
    bool executeRequestCommand(std::string_view command);
    // Removes every entry whose tag equals the whole command text.
    void cancelTaggedRequests(std::string_view command);
    // After a read refusal: removes the device's entries whose PDU begins
    // with the refused request.
    void cancelReadRequests(std::uint8_t address, ByteCursor refusedRequest);
    // Sends every entry whose period has passed, one after another, each
    // waiting for its reply; called on every pass of the thread loop.
    bool sendDuePoll(std::uint8_t address);
    // A copy of the queue (any thread).
    RequestQueue requestQueue() const;

    // --- Block writers (user-interface thread) ---
    // Each posts its save command; the image takes a block when the device
    // accepts it. False, and nothing posted, when the endpoint is gone, the
    // arguments are refused, or the image does not hold the block (or, for
    // the identifiers, the header and the general block) from the device.

    // Name (narrow text, 16 bytes at most), Modbus address (1..250) and
    // line speed (bit/s, a multiple of 1200 with a valid speed code).
    bool writeIdentifiers(std::int32_t endpointId, std::string_view name, std::uint8_t modbusAddress,
                          std::uint32_t speed);
    bool writeSecurity(std::int32_t endpointId, const SecBlock& block);
    bool writeEthernet(std::int32_t endpointId, const TcpBlock& block);
    bool writeInputConfig(std::int32_t endpointId, const InCfgBlock& block, int index);
    bool writeAlgorithm(std::int32_t endpointId, const AlgCfgBlock& block, int index);
    bool writeApproximation(std::int32_t endpointId, const ApproxBlock& block);
    bool writeServers(std::int32_t endpointId, const SrvBlock& block);
    bool writeSim(std::int32_t endpointId, const SimBlock& block);
    bool writeClock(std::int32_t endpointId, const RtcBlock& clock);
    // A text equal to the cached one posts nothing and gives true; a string
    // the device refused to give is never written (false).
    bool writeString(std::int32_t endpointId, std::int32_t stringId, const std::wstring& text);
    bool commitStrings(std::int32_t endpointId, std::int32_t value);

    // --- Write step of the save commands (worker thread only) ---

    // Runs the operation "write": sends the packets in order, each accepted
    // only by its own echo and then filed into the image; reset mode 1 then
    // reconnects after the device's restart. False when busy, when a packet
    // failed or when the restart could not be followed; a failed write is
    // reported by one "!WRITE_FAIL!" event, what the failed packet and those
    // behind it carry is made unread and read again, and the saves for the
    // device queued behind it up to the next user tag (with which the user
    // interface ends what it posts together) are not sent. A save for a
    // device without entry (it moved, or the user removed it) fails unsent.
    //
    // A packet that restarts the device (its general, network or servers
    // block) is sent once: without an answer the device may have taken it
    // and restart, maybe elsewhere. Once it had the time to restart, it is
    // looked for where it was and where the packet puts it, and the event
    // tells where it answers: "!WRITE_MOVED!" (it took the packet; the write
    // goes on as accepted), "!WRITE_STAYED!" (it answers as before, without
    // it) or "!WRITE_SILENT!" (it answers at neither); the last two fail.
    bool writePackets(std::uint8_t address, const std::vector<std::vector<std::uint8_t>>& packets,
                      int resetMode);
    enum class WriteOutcome
    {
        Sent,
        Failed,
        AnswerLost, // the packet at lost restarts the device and got no answer
    };
    WriteOutcome sendWritePackets(OperationGuard& operation, std::uint8_t address,
                                 const std::vector<std::vector<std::uint8_t>>& packets, std::size_t& lost);
    // Follows the device through its restart (the operation "Reset"): mode 1
    // after a save that restarts it, 2 sends the reset packet, 3 and 4 also
    // type "RCONN" or "RFACT" on its serial console. The transport is closed
    // meanwhile and rebuilt from the peer afterwards. False when the device
    // cannot be reset, refused the reset packet, gave no console prompt for
    // mode 3 or 4, or the connection was asked to stop or hold. After a
    // reset (modes 2 to 4) the device must answer where this connection
    // then reaches it (for 3 and 4 its factory address, when read): a device
    // silent there ends it with "RESET.NoAnswer" and false.
    bool factoryReset(OperationGuard& operation, std::uint8_t address, const PeerDescriptor& peer, int mode);

    // --- Operation record ---

    OperationInfo operationInfo() const;
    // Worker thread: starts an operation, waiting a little for a cancellable
    // one to end; false when another operation keeps running.
    bool beginOperation(const std::string& name, bool cancellable);
    void endOperation(const std::string& result);
    // False, and the text dropped, once the operation is cancelled or the
    // connection is stopping: the operation then stops.
    bool setProgress(const std::string& text);
    // Sets the cancel flag; returns its previous value.
    bool cancelOperation();
    // Since the last reply; kNoResponseMs unless the thread runs.
    std::uint32_t msSinceLastResponse() const;

    // --- Workers ---

    void addWorker(std::shared_ptr<ZelConnectionWorker> worker);
    std::shared_ptr<ZelConnectionWorker> findWorker(const std::string& tag) const;

    // --- Scan, load and reads (worker thread only) ---

    // Function-3 read of (bytes + 1) / 2 registers; after an unanswered try
    // a function-7 probe tells a silent device (false at once) from a slow
    // one (tried again). True when a reply arrived. timeoutMs 0: the
    // transport's reply time-out for the reply's length.
    bool readRegisters(std::uint8_t address, std::uint16_t start, std::uint8_t bytes, unsigned tries,
                       int timeoutMs = 0);
    // Function-7 probe; true when any reply arrived.
    bool probe(std::uint8_t address);
    // Looks for devices at every address 1..250 (the operation "scan").
    void scan();
    void probeAddress(std::uint8_t address);
    // Reads the header of every known device (the operation "load").
    void load();
    // Reads the blocks of the mask (ConfigBlockMask) that the image lacks,
    // of one device or, for address 0, of all (the operation "read").
    void readConfigs(std::uint8_t address, std::uint16_t mask);
    // 1 the block in the image is good, 0 it must be read, 2 the device has
    // no such block.
    int checkConfigBlock(std::int32_t endpointId, std::uint16_t bit, int index) const;
    bool readConfigBlock(std::int32_t endpointId, std::uint16_t bit, int index);
    bool readString(std::uint8_t address, std::uint16_t stringId);
    // Device memory from memoryAddress; empty on failure.
    std::vector<std::uint8_t> readMemory(std::uint8_t address, std::uint16_t memoryAddress, std::uint16_t length);
    // Starts the device's event-log collector loading.
    void fetchLog(std::uint8_t address);
    // Reads one event-log page ("?LOG") and tells the device's collector
    // how the read ended (also when it never went out).
    void readLogPage(std::uint8_t address, std::uint16_t page);
    // Caches a value of kind cache (RegisterKind) in the device's image.
    void storeRegisterValue(int cache, std::uint8_t address, std::uint16_t reg, std::int32_t value);

    // --- Settings and logs ---

    std::int32_t replyTimeoutBaseMs() const { return m_replyTimeoutBaseMs; }
    void setReplyTimeoutBaseMs(std::int32_t ms) { m_replyTimeoutBaseMs = ms; }
    std::int32_t minReplyTimeoutMs() const { return m_minReplyTimeoutMs; }
    std::int32_t idlePollPeriodMs() const;
    void setIdlePollPeriodMs(std::int32_t ms);
    std::uint8_t lastReplyFunction() const;
    ZelTrafficLog& traceLog() { return m_traceLog; }
    ZelConnectionTrace& trace() { return m_trace; }

protected:
    bool transmit(std::uint16_t transactionId, ByteCursor frame) override;
    bool onRequest(std::uint16_t transactionId, ByteCursor pdu) override;
    bool onReply(int transactionId, ByteCursor pdu) override;
    void sync() override;
    void onCoil(std::uint8_t unit, std::uint16_t address, bool value) override;
    void onDiscreteInput(std::uint8_t unit, std::uint16_t address, bool value) override;
    void onInputRegister(std::uint8_t unit, std::uint16_t address, std::uint16_t value) override;
    void onHoldingRegister(std::uint8_t unit, std::uint16_t address, std::uint16_t value) override;
    void onHoldingRegisterBlock(std::uint8_t unit, std::uint16_t startAddress, ByteCursor data) override;

private:
    struct PrivateTag
    {
    };

public:
    explicit ZelConnection(PrivateTag);

private:
    // A configuration read that gave way, to go on from where it stopped.
    struct PausedRead
    {
        std::uint8_t address = 0;
        std::uint16_t mask = 0;
        int pass = 1;
        std::int32_t total = 0;
        std::int32_t good = 0;
        // The blocks this pass asked for, by endpoint id, kind bit and
        // index: the pass goes on after them, not again from them.
        std::vector<std::array<std::int32_t, 3>> tried;
    };
    // The exchange's wait for the answer to the pending request.
    struct AwaitedAnswer
    {
        bool awaiting = false;
        bool taken = false;
        bool confirmByReading = false; // an answer that may be another request's (LateReplyWatch::noteAnswer)
        std::vector<std::uint8_t> last;
    };
    // Work parked while its device is silent.
    struct Parked
    {
        WorkLevel level;
        std::string command;
    };
    // The state of one device on the line: answering, slow (it still owes
    // a late answer, or rests after one) or silent.
    struct DeviceLine
    {
        std::uint8_t address = 0;
        int misses = 0; // requests in a row without an answer
        bool silent = false;
        qv4::Stopwatch silentSince;
        qv4::Stopwatch sinceProbe;
        qv4::Stopwatch owedSince;
        std::int32_t owedMs = 0;  // how long after owedSince its late answer could be taken for another's
        std::int32_t yieldMs = 0; // how long after owedSince it gives the line to the others
        std::vector<Parked> parked;

        bool owes() const { return owedMs > 0 && owedSince.elapsedMs() < owedMs; }
        // Its work gives the line to the others' while its answer may come.
        bool yields() const { return owes() || (yieldMs > 0 && owedSince.elapsedMs() < yieldMs); }
    };

    void run();
    void openTraceLog();
    // The work that goes next: a user's command, or the work of the device
    // whose turn it is: a command, or a due poll. Nothing when no work can
    // go out now.
    struct Turn
    {
        WorkLevel level = WorkLevel::kBackground;
        std::string command;
        bool poll = false;
        std::uint8_t address = LineTurns::kSeveralDevices;
    };
    Turn takeTurn();
    // The devices (LineTurns::kSeveralDevices for work of several) with
    // work below the user's commands that can go out now.
    std::vector<std::uint8_t> readyDevices() const;
    bool hasDuePoll(std::uint8_t address) const;
    // The devices that are neither silent nor owe a late answer.
    std::vector<std::uint8_t> askableDevices() const;
    std::deque<std::string>& queueOf(WorkLevel level);
    // The running work gave way: its command goes on before the others of
    // its level.
    void continueLater(const std::string& text);
    PausedRead takePausedRead(std::uint8_t address, std::uint16_t mask);
    template <typename Work>
    void runAt(WorkLevel level, Work work)
    {
        m_level = level;
        work();
        m_level = WorkLevel::kBackground;
    }
    enum class WaitEnd
    {
        kTaken,
        kTimedOut,
        kStopped,
    };
    WaitEnd awaitAnswer(std::int32_t waitMs);
    // The answer to the pending request is taken.
    void takeAnswer(ByteCursor pdu);
    // The devices' states (ZelConnectionLine.cpp).
    DeviceLine& deviceLine(std::uint8_t address);
    bool isSilent(std::uint8_t address) const;
    // Silent for longer than a probe period and the longest any answer is
    // looked for: a probe went unanswered past any lateness taken.
    bool isSilentPastAnyAnswer(std::uint8_t address) const;
    // How much longer the device may answer a request given up; 0 when it
    // owes none.
    std::int32_t owedMs(std::uint8_t address) const;
    void noteOwed(std::uint8_t address, std::int32_t ms, std::int32_t yieldMs);
    bool yields(std::uint8_t address) const;
    // Whether a device but this one is neither silent nor yielding.
    bool anotherAnswers(std::uint8_t address) const;
    // The parked work of devices that answer and owe nothing goes on.
    void releaseParked();
    void noteMiss(std::uint8_t address);
    // The device answered: its parked work goes on.
    void noteAnswered(std::uint8_t address);
    // The device answered a request after its wait of waitedMs: it rests.
    void noteLateAnswer(std::uint8_t address, std::int32_t waitedMs);
    // Parks the command of the device whose exchange was deferred; false
    // when the command is not that device's alone.
    bool park(WorkLevel level, const std::string& command);
    bool probeSilentDevices();
    bool allSilent() const;
    // Sleeps while nothing can go out: the line does not open, or every
    // device is silent.
    void sleepWhileUnable();
    static constexpr std::int32_t kIdleSleepMs = 2;
    // As long as the TCP transport's pause between connects: a closed line
    // woken more often only asks again too early, and hundreds of them
    // waking every few milliseconds slow every other thread of the program.
    static constexpr std::int32_t kClosedLineSleepMs = 1000;
    static constexpr std::int32_t kHeldSleepMs = 1000;
    // Ends a sleep of the thread (work was posted).
    void wake();
    // Sleeps up to ms, or until work is posted.
    void sleepFor(std::int32_t ms);
    // A reply that answers no pending request.
    void strayReply(ByteCursor frame);
    // Reads again what answers taken from the device may have got wrong.
    void rereadSuspects(std::uint8_t address, const std::vector<std::vector<std::uint8_t>>& suspects);
    // A dropped device's collector is kept until its records are in its
    // cache file.
    void keepForFinalSave(const ZelEndpointBackend& dropped);
    void runWorkerTimers();
    void idlePoll();
    void shutDown();
    std::vector<std::shared_ptr<ZelConnectionWorker>> workersCopy() const;
    bool postAllowed() const;
    void queueCommand(std::deque<std::string>& queue, const std::string& text, bool front);
    void appendEvent(const std::string& text);
    bool runCommandWord(std::string_view text);
    void disconnectTransport();
    void runSave(const char* what, std::uint8_t address, const std::vector<std::vector<std::uint8_t>>& packets,
                 int resetMode);
    // Stopping, or held for the close: the work under way ends early. The
    // search for a device whose answer was lost ends only at a stop: the
    // close waits for it, so that the device is saved where it answers.
    bool isWindingDown() const;
    // The restart of factoryReset: the transport closed, the console
    // listened to (with the command typed for modes 3 and 4), the transport
    // rebuilt. False when the connection winds down, or modes 3 and 4 got no
    // prompt.
    bool awaitRestart(OperationGuard& operation, const PeerDescriptor& peer, int mode);
    // Asks at address until the device answers or ms have passed.
    bool answersWithin(std::uint8_t address, std::int32_t ms);
    // The device did not answer the restarting packet: it is looked for
    // once it had the time to restart (the operation given) and followed
    // where it answers. True when it took the packet.
    bool followLostWrite(OperationGuard& operation, std::uint8_t address, const std::vector<std::uint8_t>& packet,
                         const PeerDescriptor& home);
    // Asks at a place of another peer than the connection's, through a
    // transport of its own that stands in for the connection's meanwhile.
    bool answersElsewhere(const PeerDescriptor& peer, std::uint8_t address, std::int32_t ms);
    // The saves for the device queued ahead of the next user tag are not
    // sent.
    void dropFollowingSaves(std::uint8_t address);
    void setCoilCommand(std::uint8_t address, std::uint16_t coil, std::uint8_t value);
    std::vector<std::uint8_t> awaitLateWriteAnswer(std::uint8_t address, ByteCursor pdu, bool& unsure);
    static constexpr std::int32_t kLookoutSliceMs = 20;
    void serveOthers(std::uint8_t address);
    std::string takeLogPageOfOthers(std::uint8_t address);
    void postWriteAnswer(std::uint8_t address, const std::vector<std::uint8_t>& reply);
    // A write's answer that came after its wait.
    struct LateWrite
    {
        bool awaiting = false;
        bool got = false;
        bool sure = false;
        ModbusExpectation request;
        std::vector<std::uint8_t> answer;
    };
    LateWrite m_lateWrite;
    bool acceptsTaggedReply(ByteCursor pdu) const;
    void postRefusalCommands(ByteCursor pdu);

    std::unique_ptr<std::thread> m_thread;
    mutable std::recursive_mutex m_mutex;
    std::deque<std::string> m_commands;
    std::deque<std::string> m_configReads;        // taken when no command waits
    std::deque<std::string> m_backgroundCommands; // taken when no other command waits
    std::deque<std::string> m_events;
    std::shared_ptr<ZelConnectionBackend> m_backend;
    std::int32_t m_replyTimeoutBaseMs = kDefaultReplyTimeoutBaseMs;
    std::int32_t m_minReplyTimeoutMs = 50;
    std::uint8_t m_lastReplyFunction = 0;
    std::vector<std::shared_ptr<ZelEndpointBackend>> m_endpoints;
    ZelTrafficLog m_traceLog;
    ZelConnectionTrace m_trace;
    std::int32_t m_id = 0;
    RequestQueue m_requestQueue;
    std::vector<std::shared_ptr<ZelConnectionWorker>> m_workers;
    std::atomic<std::int32_t> m_runState{kCreated};
    std::atomic<bool> m_holdRequested{false};
    std::atomic<bool> m_held{false};
    // The connection's own transport while the thread asks a device through
    // another one (answersElsewhere); its peer stays the connection's.
    std::shared_ptr<ZelConnectionBackend> m_homeBackend;
    // The peer when the stop was asked for; peer() holds to it from then on.
    PeerDescriptor m_stoppedPeer;
    std::int32_t m_idlePollPeriodMs = kDefaultIdlePollPeriodMs;
    std::uint8_t m_activeAddress = 0;
    qv4::PreciseTimer m_idlePollTimer;
    qv4::PreciseTimer m_lastReplyTimer;
    OperationInfo m_operation;
    std::atomic<bool> m_cancel{false};
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeUp;
    bool m_workPosted = false; // guarded by m_wakeMutex

    // Worker thread only.
    WorkLevel m_level = WorkLevel::kBackground; // of the work running
    bool m_searching = false;                   // followLostWrite runs
    std::vector<PausedRead> m_pausedReads;
    AwaitedAnswer m_awaited;
    bool m_filingLate = false; // a late answer is being filed for its request
    // The running command left a request for its silent device: it is
    // parked until the device answers (m_deferredAddress).
    bool m_deferred = false;
    std::uint8_t m_deferredAddress = 0;
    // The probe of a silent device, and the user's own commands, go out to
    // a silent device.
    bool m_probing = false;
    bool m_userWork = false;
    // The last exchange's answer may be another request's.
    bool m_lastAnswerUnsure = false;
    std::vector<DeviceLine> m_deviceLines; // guarded by the mutex
    LineTurns m_turns;                     // guarded by the mutex
    // The device whose work runs (LineTurns::kSeveralDevices: several).
    std::uint8_t m_turnAddress = LineTurns::kSeveralDevices;
    std::uint32_t m_turnBegan = 0; // the transaction counter when its turn began
    // The saves of the device at address still to come that are not sent.
    struct UnsentSaves
    {
        std::uint8_t address = 0;
        int count = 0;
    };
    UnsentSaves m_unsentSaves;
    LateReplyWatch m_lateReplies;
    // Guarded by the mutex.
    std::vector<std::shared_ptr<ZelLogCollector>> m_droppedCollectors;
};
