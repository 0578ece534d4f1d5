/*
 * Implements a scripted Modbus RTU device behind an in-process transport. send takes the unit and
 * PDU out of a frame, records the PDU and, unless the unit is silent, asks the responder for a
 * reply PDU. It queues that reply as an RTU frame due after the reply delay. receive moves the
 * first due frame into the RxBuffer, or into the flood slot, and nextFrame hands frames out of
 * either. One mutex guards the script settings, counters, request list and pending queue. CallLog
 * is a mutex-guarded list of strings that the backend writes to when it closes and when it is
 * destroyed.
 */
#include "ScriptedBackend.h"

#include <algorithm>

#include "ZelHost/ModbusCrc.h"
#include "qv4/core/Clock.h"

void CallLog::add(const std::string& call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
}

std::vector<std::string> CallLog::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

bool CallLog::contains(const std::string& call) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Matches whole entries only, by exact string comparison.
    for (const auto& c : m_calls) {
        if (c == call)
            return true;
    }
    return false;
}

// Every new backend answers with defaultReply until setResponder replaces it.
ScriptedBackend::ScriptedBackend(PeerDescriptor peer, std::shared_ptr<CallLog> log)
    : m_log(std::move(log)), m_responder(&ScriptedBackend::defaultReply)
{
    setPeer(peer);
}

ScriptedBackend::~ScriptedBackend()
{
    // Only logged when a log was passed in; the default is none.
    if (m_log)
        m_log->add("backend destroyed");
}

void ScriptedBackend::setSilent(std::uint8_t unit, bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A silent unit's requests are still recorded by send; only the reply is left out.
    if (silent)
        m_silent.insert(unit);
    else
        m_silent.erase(unit);
}

void ScriptedBackend::setReplyDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replyDelayMs = ms;
}

void ScriptedBackend::setResponder(Responder responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder = std::move(responder);
}

void ScriptedBackend::floodNextReply(int frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Takes effect at the next reply receive takes off the queue, not at the next send.
    m_floodFrames = frames;
}

void ScriptedBackend::setOpenResult(bool result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_openResult = result;
}

void ScriptedBackend::setEnsureOpenResult(bool result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ensureOpenResult = result;
}

void ScriptedBackend::setSendResult(bool result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sendResult = result;
}

void ScriptedBackend::setGetNameHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_getNameHook = std::move(hook);
}

void ScriptedBackend::setName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_name = name;
}

std::vector<Bytes> ScriptedBackend::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::size_t ScriptedBackend::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

int ScriptedBackend::openCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openCount;
}

int ScriptedBackend::closeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closeCount;
}

std::optional<Bytes> ScriptedBackend::defaultReply(std::uint8_t, const Bytes& pdu)
{
    if (pdu.empty())
        return std::nullopt;
    std::uint8_t function = pdu[0];
    // A read of function 3 or 4 must be exactly 5 PDU bytes; any other length falls through to the
    // exception reply. Example: start 0x0010 and quantity 2 give 03 04 00 10 00 11.
    if ((function == 3 || function == 4) && pdu.size() == 5) {
        unsigned start = (pdu[1] << 8) | pdu[2];
        unsigned quantity = (pdu[3] << 8) | pdu[4];
        Bytes reply{function, static_cast<std::uint8_t>(2 * quantity)};
        for (unsigned i = 0; i < quantity; ++i) {
            reply.push_back(static_cast<std::uint8_t>((start + i) >> 8));
            reply.push_back(static_cast<std::uint8_t>(start + i));
        }
        return reply;
    }
    if (function == 7)
        return Bytes{7, 0x55};
    // For 5, 6 and 16 the reply is the first 5 PDU bytes: the function code and the first four
    // bytes after it.
    if ((function == 5 || function == 6 || function == 16) && pdu.size() >= 5)
        return Bytes(pdu.begin(), pdu.begin() + 5);
    // Exception code 1, with the function's top bit set: 0x2B becomes AB 01.
    return Bytes{static_cast<std::uint8_t>(function | 0x80), 1};
}

Bytes ScriptedBackend::rtuFrame(std::uint8_t unit, const Bytes& pdu)
{
    // Unit byte + PDU + 2 CRC bytes. A 4-byte PDU gives a 7-byte frame, with the CRC at indices 5
    // and 6.
    Bytes frame(pdu.size() + 3);
    frame[0] = unit;
    std::copy(pdu.begin(), pdu.end(), frame.begin() + 1);
    std::uint16_t crc = modbusCrc16(ByteCursor(frame.data(), pdu.size() + 1));
    // The CRC, computed over the unit and the PDU, is stored low byte first.
    frame[pdu.size() + 1] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[pdu.size() + 2] = static_cast<std::uint8_t>(crc >> 8);
    return frame;
}

std::string ScriptedBackend::getName() const
{
    // The hook is copied under the lock and run outside it, so a hook may call the setters, which
    // take the same non-recursive mutex, without deadlocking.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hook = m_getNameHook;
    }
    if (hook)
        hook();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

bool ScriptedBackend::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_openCount;
    return m_openResult;
}

bool ScriptedBackend::ensureOpen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ensureOpenResult;
}

void ScriptedBackend::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_closeCount;
    }
    // Logged after the lock is released.
    if (m_log)
        m_log->add("backend closed");
}

int ScriptedBackend::replyTimeoutMs(int) const
{
    return 100;
}

bool ScriptedBackend::send(ByteCursor frame)
{
    // Anything shorter than unit, function and two CRC bytes is refused. The CRC itself is not
    // checked; the PDU is everything between the first byte and the last two.
    if (frame.size() < 4)
        return false;
    std::uint8_t unit = frame.cur[0];
    Bytes pdu(frame.cur + 1, frame.end - 2);
    std::lock_guard<std::mutex> lock(m_mutex);
    // With send failing, the request is not recorded either.
    if (!m_sendResult)
        return false;
    m_requests.push_back(pdu);
    if (m_silent.count(unit) != 0)
        return true;
    std::optional<Bytes> reply = m_responder(unit, pdu);
    // The due time is now + delay in ns: a delay of 20 ms adds 20,000,000. With no delay the reply
    // is due at once.
    if (reply)
        m_pending.push_back({qv4::nowNs() + static_cast<std::uint64_t>(m_replyDelayMs) * 1000000, rtuFrame(unit, *reply)});
    return true;
}

int ScriptedBackend::lastReceiveWaitMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastReceiveWaitMs;
}

bool ScriptedBackend::receive(int timeoutMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastReceiveWaitMs = timeoutMs;
    // Only the front of the queue is looked at. timeoutMs is recorded for lastReceiveWaitMs, but
    // receive never waits.
    if (m_pending.empty() || m_pending.front().dueNs > qv4::nowNs())
        return false;
    Bytes frame = std::move(m_pending.front().frame);
    m_pending.pop_front();
    // A flooded frame bypasses the RxBuffer: nextFrame returns a cursor over it the number of
    // times set by floodNextReply, and that count is reset to 0 so only this reply floods.
    if (m_floodFrames > 0) {
        m_floodFrame = frame;
        m_floodLeft = m_floodFrames;
        m_floodFrames = 0;
        return true;
    }
    m_rxBuffer.append(frame.data(), frame.size());
    return true;
}

ByteCursor ScriptedBackend::nextFrame()
{
    // While flood copies remain, the RxBuffer is not read. The cursor points into m_floodFrame,
    // which receive replaces at the next flood.
    if (m_floodLeft > 0) {
        --m_floodLeft;
        return ByteCursor(m_floodFrame.data(), m_floodFrame.size());
    }
    // The backend plays the transport's side, so it takes frames under reply rules.
    return m_rxBuffer.takeRtuFrame(true);
}
