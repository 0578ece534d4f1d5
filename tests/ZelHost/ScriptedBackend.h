// An in-process transport with a scripted Modbus RTU device behind it, for
// the connection tests: replies come at once or after a delay on the test
// clock, units can be silent, and a reply can be repeated to flood the pump.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZelHost/ZelConnectionBackend.h"

using Bytes = std::vector<std::uint8_t>;

// Ordered record of calls, shared by backends and workers of one test.
class CallLog
{
public:
    void add(const std::string& call);
    std::vector<std::string> calls() const;
    bool contains(const std::string& call) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

class ScriptedBackend : public ZelConnectionBackend
{
public:
    // A reply PDU for a request PDU; nullopt: no reply.
    using Responder = std::function<std::optional<Bytes>(std::uint8_t unit, const Bytes& pdu)>;

    explicit ScriptedBackend(PeerDescriptor peer = PeerDescriptor{"TST", "bus", 0, 0},
                             std::shared_ptr<CallLog> log = nullptr);
    ~ScriptedBackend() override;

    // Script (any thread).
    void setSilent(std::uint8_t unit, bool silent);
    void setReplyDelayMs(int ms);
    void setResponder(Responder responder);
    // The next reply is handed out by nextFrame this many times.
    void floodNextReply(int frames);
    void setOpenResult(bool result);
    void setEnsureOpenResult(bool result);
    void setSendResult(bool result);
    // Called at the start of getName (the first thing the connection's
    // thread does), outside the backend's lock.
    void setGetNameHook(std::function<void()> hook);
    void setName(const std::string& name);

    // What happened.
    std::vector<Bytes> requests() const; // PDUs, in order
    std::size_t requestCount() const;
    int openCount() const;
    // The wait the last receive was allowed (0: the transport's default).
    int lastReceiveWaitMs() const;
    int closeCount() const;

    // The default device: registers hold their own address, status byte 0x55,
    // writes are echoed, anything else is refused with exception 1.
    static std::optional<Bytes> defaultReply(std::uint8_t unit, const Bytes& pdu);
    static Bytes rtuFrame(std::uint8_t unit, const Bytes& pdu);

    std::string getName() const override;
    bool open() override;
    bool ensureOpen() override;
    void close() override;
    int replyTimeoutMs(int byteCount) const override;
    bool send(ByteCursor frame) override;
    bool receive(int timeoutMs) override;
    ByteCursor nextFrame() override;

private:
    struct Pending
    {
        std::uint64_t dueNs;
        Bytes frame;
    };

    int m_lastReceiveWaitMs = -1;
    mutable std::mutex m_mutex;
    std::shared_ptr<CallLog> m_log;
    std::string m_name = "scripted";
    std::set<std::uint8_t> m_silent;
    int m_replyDelayMs = 0;
    Responder m_responder;
    int m_floodFrames = 0;
    bool m_openResult = true;
    bool m_ensureOpenResult = true;
    bool m_sendResult = true;
    std::function<void()> m_getNameHook;
    std::vector<Bytes> m_requests;
    std::deque<Pending> m_pending;
    int m_openCount = 0;
    int m_closeCount = 0;

    // Touched by the connection's thread only.
    Bytes m_floodFrame;
    int m_floodLeft = 0;
};
