/*
 * Supplies the default behaviours and lock-guarded peer accessors that every connection backend
 * shares.
 */
#include "ZelHost/ZelConnectionBackend.h"

void ZelConnectionBackend::clearPeer()
{
    setPeer(PeerDescriptor{});
}

std::shared_ptr<ZelConnectionBackend> ZelConnectionBackend::rebuilt() const
{
    // Works from a locked copy of the peer, so the factory never sees a descriptor that another
    // thread is halfway through changing.
    return makeConnectionBackend(peer());
}

std::wstring ZelConnectionBackend::statusText() const
{
    return std::wstring();
}

PeerDescriptor ZelConnectionBackend::peer() const
{
    std::lock_guard<std::mutex> lock(m_peerMutex);
    return m_peer;
}

void ZelConnectionBackend::setPeer(const PeerDescriptor& peer)
{
    std::lock_guard<std::mutex> lock(m_peerMutex);
    m_peer = peer;
}

void ZelConnectionBackend::setPeerAddress(const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_peerMutex);
    // Changes only the address and leaves the type, port and speed as they were.
    m_peer.address = address;
}
