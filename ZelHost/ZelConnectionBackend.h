#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ZelHost/ByteCursor.h"
#include "ZelHost/PeerDescriptor.h"
#include "ZelHost/RxBuffer.h"

// The byte transport under a connection: a serial line, a Modbus TCP socket
// or the emulator window. It owns the receive buffer, the description of its
// peer and the count of consecutive failed transactions that drives the
// connection's transport recovery.
//
// A backend is used by its connection's worker thread. The user-interface
// thread reads the peer and the status text while the worker thread may
// change the peer (the emulator fills in its process id when it finds the
// window), so the descriptor is only ever touched under its own lock.
class ZelConnectionBackend
{
public:
    ZelConnectionBackend() = default;
    ZelConnectionBackend(const ZelConnectionBackend&) = delete;
    ZelConnectionBackend& operator=(const ZelConnectionBackend&) = delete;
    // Derived classes close their transport.
    virtual ~ZelConnectionBackend() = default;

    // A short name of the peer, used in the traffic-log file name.
    virtual std::string getName() const = 0;
    // First contact with the peer; false only when the peer cannot exist at
    // all (the emulator window is missing).
    virtual bool open() = 0;
    // True when bytes can be sent now; may start or retry opening.
    virtual bool ensureOpen() = 0;
    // Forgets the peer: type and address empty, port and speed 0.
    virtual void clearPeer();
    // Releases the transport; it may be opened again later.
    virtual void close() = 0;
    // A new transport to the same peer, not opened yet, for the connection
    // to go on with when this one stopped carrying answers; empty when the
    // peer is of no known type, or forgotten (the connection stops).
    virtual std::shared_ptr<ZelConnectionBackend> rebuilt() const;
    // Milliseconds to wait for a reply of that many bytes.
    virtual int replyTimeoutMs(int byteCount) const = 0;
    // Short status for the connections table; empty by default.
    virtual std::wstring statusText() const;
    // Transmits one whole frame.
    virtual bool send(ByteCursor frame) = 0;
    // Moves received bytes into the receive buffer, waiting at most
    // timeoutMs (0: the class default); true when at least one byte arrived.
    virtual bool receive(int timeoutMs) = 0;
    // The next complete reply frame in the receive buffer; empty when none.
    // The range stays valid until the next call.
    virtual ByteCursor nextFrame() = 0;

    // A copy of the descriptor.
    PeerDescriptor peer() const;
    void setPeer(const PeerDescriptor& peer);
    void setPeerAddress(const std::string& address);

    RxBuffer& rxBuffer() { return m_rxBuffer; }

    // Consecutive transactions without reply; above 12 the connection
    // rebuilds the backend. Every reply frame that passes the frame check
    // resets it.
    std::int32_t errorCount() const { return m_errorCount.load(); }
    void addError() { m_errorCount.fetch_add(1); }
    void resetErrors() { m_errorCount.store(0); }

protected:
    RxBuffer m_rxBuffer;

private:
    mutable std::mutex m_peerMutex; // guards m_peer only; nothing else is taken under it
    PeerDescriptor m_peer;
    std::atomic<std::int32_t> m_errorCount{0};
};

// A new backend of the descriptor's type ("RTU", "TCP" or "WIN", exactly),
// holding a copy of the descriptor; empty for any other type.
std::shared_ptr<ZelConnectionBackend> makeConnectionBackend(const PeerDescriptor& peer);
