/*
 * Three reader threads and each connection's own worker look up endpoints and poll connection
 * accessors while the test thread, in 40 rounds, creates three connections with four endpoints
 * each and then removes them. The only state shared across threads is the atomic lastEndpointId,
 * which the creator raises and the readers and workers use to pick ids, plus the done flag and the
 * found counter. Readers stop only after every round's connections are removed, and the test then
 * expects an empty registry.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "ConnectionTestSupport.h"
#include "ScriptedBackend.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"

namespace {

// Reads device images the way the accessors do: find the connection, lock
// it, take the endpoint.
bool readLikeAnAccessor(std::int32_t endpointId)
{
    // Holding the returned shared_ptr keeps the connection object alive while its mutex is taken,
    // even if another thread removes it from the registry in between.
    std::shared_ptr<ZelConnection> c = ZelConnection::findByEndpoint(endpointId);
    if (!c)
        return false;
    std::lock_guard<std::recursive_mutex> lock(c->mutex());
    // The endpoint may already be gone, so a null result counts as not found.
    std::shared_ptr<ZelEndpointBackend> e = c->endpointById(endpointId);
    return e && e->m_endpointId == endpointId;
}

// On its connection's thread, with the connection's mutex held, reads its
// own devices and tries one of another connection.
class ReadingWorker : public ZelConnectionWorker
{
public:
    explicit ReadingWorker(std::atomic<std::int32_t>& lastEndpointId) : m_lastEndpointId(lastEndpointId)
    {
        setPeriod(1);
    }

    void tick() override
    {
        std::shared_ptr<ZelConnection> c = connection();
        if (!c)
            return;
        for (std::int32_t id : c->endpointIds())
            readLikeAnAccessor(id);
        // This id is often another connection's, so this thread locks a second connection's mutex
        // while its own is held.
        readLikeAnAccessor(m_lastEndpointId.load());
        c->postEventOnce("tick");
    }

private:
    std::atomic<std::int32_t>& m_lastEndpointId;
};

TEST(ConnectionStress, CreateAndRemoveWhileOthersRead)
{
    Watchdog watchdog(120000, "the connection stress test");
    std::atomic<bool> done{false};
    // Starting at 1 gives readers an id range before any endpoint exists.
    std::atomic<std::int32_t> lastEndpointId{1};
    std::atomic<int> found{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            std::mt19937 random(static_cast<unsigned>(r + 1));
            while (!done) {
                std::int32_t top = lastEndpointId.load();
                // The id is drawn from 0..top inclusive; with top 12 that is 13 values, so ids of
                // removed or never-made endpoints are looked up too.
                std::int32_t id = static_cast<std::int32_t>(random() % static_cast<unsigned>(top + 1));
                found += readLikeAnAccessor(id);
                for (const auto& c : ZelConnection::all()) {
                    c->peer();
                    c->statusText();
                    c->popEvent();
                    c->operationInfo();
                    // Only reader 0 asks the registry while holding a connection's mutex, so the
                    // other two readers keep polling without it.
                    if (r == 0) {
                        // A reader holding one connection may still ask the registry.
                        std::lock_guard<std::recursive_mutex> lock(c->mutex());
                        ZelConnection::findByEndpoint(id);
                        ZelConnection::findById(c->id());
                    }
                }
                std::this_thread::yield();
            }
        });
    }

    for (int round = 0; round < 40; ++round) {
        std::vector<std::shared_ptr<ZelConnection>> made;
        for (int k = 0; k < 3; ++k) {
            auto backend = std::make_shared<ScriptedBackend>(
                PeerDescriptor{"TST", "stress" + std::to_string(round) + "_" + std::to_string(k), 0, 0});
            auto c = ZelConnection::create(backend, ModbusMode::Rtu);
            ASSERT_TRUE(c);
            c->addWorker(std::make_shared<ReadingWorker>(lastEndpointId));
            for (std::uint8_t address = 1; address <= 4; ++address) {
                std::int32_t id = c->addEndpoint(std::make_shared<ZelEndpointBackend>(0, address));
                lastEndpointId = id;
            }
            c->postCommand("!USERTAGround");
            made.push_back(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Even rounds stop the connections before removing them; odd rounds remove them while they
        // run.
        if (round % 2 == 0) {
            for (const auto& c : made)
                c->requestStop();
        }
        for (const auto& c : made)
            ZelConnection::remove(c->id());
    }
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_TRUE(ZelConnection::all().empty());
    // Each reader adds 1 only when the lookup found the endpoint, so a positive total shows that
    // some lookups reached live endpoints.
    EXPECT_GT(found.load(), 0);
}

} // namespace
