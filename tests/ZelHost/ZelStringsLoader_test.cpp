#include "ZelHost/ZelStringsLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "ConnectionFixture.h"
#include "ZelHost/DeviceModel.h"

namespace {

constexpr ModelCode kP50{'i', 'E'};
constexpr ModelCode kP51{'i', 'C'}; // has a GSM unit
constexpr ModelCode kP10{'e', 0};   // has no device strings

// The loader's ticks are driven by the test, on the connection's thread and
// under its mutex, as the thread loop drives them; the test clock stands
// still, so the loop itself never ticks the loader.
class StringsLoaderTest : public ConnectionFixture
{
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        m_opened = open();
        ASSERT_TRUE(m_opened.connection);
        // Every read is refused at once, so that no string arrives by itself.
        m_opened.backend->setResponder([](std::uint8_t, const Bytes& pdu) -> std::optional<Bytes> {
            if (!pdu.empty() && pdu[0] == 3)
                return Bytes{0x83, 0x04};
            return ScriptedBackend::defaultReply(0, pdu);
        });
        m_opened.connection->addWorker(m_loader);
    }

    ZelConnection& connection() { return *m_opened.connection; }

    std::shared_ptr<ZelEndpointBackend> addModel(std::uint8_t address, ModelCode model, bool valid = true)
    {
        auto endpoint = std::make_shared<ZelEndpointBackend>(0, address);
        endpoint->m_header.setModelCode(model);
        endpoint->m_header.setState(valid ? 1 : 0);
        connection().addEndpoint(endpoint);
        return endpoint;
    }

    // Runs a job on the connection's thread with its mutex held.
    void underLock(const std::function<void()>& job)
    {
        ASSERT_TRUE(m_opened.jobs->run(connection(), [&](ZelConnection& c) {
            std::lock_guard<std::recursive_mutex> lock(c.mutex());
            job();
        }));
    }

    // The string reads posted by that many ticks, in order.
    std::vector<std::string> ticks(int count)
    {
        const std::size_t seen = m_calls->calls().size();
        for (int i = 0; i < count; ++i)
            underLock([&] { m_loader->tick(); });
        // The devices take turns with the pass's own job: once a turn of
        // each, between two of the job's, ran no read, the last tick's has run.
        passCompleted(m_opened);
        for (std::size_t asked = commandsStartingWith("?STR").size(), before = asked + 1; asked != before;) {
            before = asked;
            passCompleted(m_opened);
            asked = commandsStartingWith("?STR").size();
        }
        std::vector<std::string> reads;
        const std::vector<std::string> calls = m_calls->calls();
        for (std::size_t i = seen; i < calls.size(); ++i) {
            if (calls[i].rfind("command ?STR", 0) == 0)
                reads.push_back(calls[i].substr(8));
        }
        return reads;
    }

    static std::vector<std::string> reads(std::uint8_t address, const std::vector<std::int32_t>& ids)
    {
        std::vector<std::string> out;
        for (std::int32_t id : ids)
            out.push_back("?STR@" + std::to_string(address) + "#" + std::to_string(id));
        return out;
    }

    std::vector<std::string> commandsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& call : m_calls->calls()) {
            if (call.rfind("command " + prefix, 0) == 0)
                out.push_back(call.substr(8));
        }
        return out;
    }

    std::shared_ptr<ZelStringsLoader> m_loader = std::make_shared<ZelStringsLoader>();
    Opened m_opened;
};

using Reads = std::vector<std::string>;

} // namespace

TEST_F(StringsLoaderTest, ReadsDeviceInformationOnceForEveryNewDevice)
{
    addModel(5, kP50, false);
    addModel(6, kP51);
    passCompleted(m_opened);
    passCompleted(m_opened);
    EXPECT_EQ(commandsStartingWith("MODBUS"),
              (Reads{"MODBUS NOW >5:{[04 03 98 00 03];2000;1;\"\";\"\";*}",
                     "MODBUS NOW >6:{[04 03 98 00 04];2000;1;\"\";\"\";*}"}));
    // Sent once each by the connection's thread.
    passCompleted(m_opened);
    const std::vector<Bytes> sent = m_opened.backend->requests();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Bytes{0x04, 0x03, 0x98, 0x00, 0x03}), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Bytes{0x04, 0x03, 0x98, 0x00, 0x04}), 1);
}

TEST_F(StringsLoaderTest, ServesTheDevicesInTurn)
{
    addModel(200, kP50);
    addModel(5, kP50);
    const std::vector<std::int32_t> ids = stringIdsForModel(kP50);
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(ticks(6), (Reads{"?STR@5#" + std::to_string(ids[0]), "?STR@200#" + std::to_string(ids[0]),
                               "?STR@5#" + std::to_string(ids[1]), "?STR@200#" + std::to_string(ids[1]),
                               "?STR@5#" + std::to_string(ids[2]), "?STR@200#" + std::to_string(ids[2])}));
    EXPECT_EQ(m_loader->periodMs(), ZelStringsLoader::kPeriodMs);
}

TEST_F(StringsLoaderTest, WaitsForAValidHeader)
{
    std::shared_ptr<ZelEndpointBackend> late = addModel(5, kP50, false);
    addModel(6, kP50);
    const std::vector<std::int32_t> ids = stringIdsForModel(kP50);
    EXPECT_EQ(ticks(4), reads(6, {ids[0], ids[1]}));
    underLock([&] { late->m_header.setState(2); });
    EXPECT_EQ(ticks(2), (Reads{"?STR@5#" + std::to_string(ids[0]), "?STR@6#" + std::to_string(ids[2])}));
}

TEST_F(StringsLoaderTest, ModelWithoutStringsAsksNothingAndSlowsDown)
{
    addModel(5, kP10);
    EXPECT_EQ(ticks(3), Reads{});
    EXPECT_EQ(m_loader->periodMs(), ZelStringsLoader::kRetryPeriodMs);
}

TEST_F(StringsLoaderTest, AsksAgainForMissingAndUnreadableStringsOnly)
{
    std::shared_ptr<ZelEndpointBackend> device = addModel(5, kP50);
    const std::vector<std::int32_t> ids = stringIdsForModel(kP50);
    EXPECT_EQ(ticks(static_cast<int>(ids.size())), reads(5, ids));
    EXPECT_EQ(m_loader->periodMs(), ZelStringsLoader::kPeriodMs);

    // Every id was asked once. The device refused the first, the second
    // failed its check byte, the third is still missing.
    underLock([&] {
        for (std::size_t i = 3; i < ids.size(); ++i)
            device->storeString(ids[i], L"text");
        device->markStringUnsupported(ids[0]);
        device->markStringUnreadable(ids[1]);
    });
    EXPECT_EQ(ticks(2), reads(5, {ids[1], ids[1]}));
    EXPECT_EQ(m_loader->periodMs(), ZelStringsLoader::kRetryPeriodMs);
    underLock([&] { device->storeString(ids[1], L""); }); // an empty string is a string
    EXPECT_EQ(ticks(1), reads(5, {ids[2]}));
    underLock([&] { device->storeString(ids[2], L"x"); });
    EXPECT_EQ(ticks(2), Reads{});
}

TEST_F(StringsLoaderTest, ForgetsARemovedDeviceAndStartsAgainWhenItReturns)
{
    addModel(5, kP50);
    const std::vector<std::int32_t> ids = stringIdsForModel(kP50);
    EXPECT_EQ(ticks(2), reads(5, {ids[0], ids[1]}));
    underLock([&] { m_loader->onEndpointRemoved(5, connection().endpointIdByAddress(5)); });
    EXPECT_EQ(ticks(1), Reads{});
    addModel(5, kP50);
    EXPECT_EQ(ticks(1), reads(5, {ids[0]}));
}

TEST_F(StringsLoaderTest, TicksEvery200MsOnTheConnectionThread)
{
    addModel(5, kP50);
    const std::vector<std::int32_t> ids = stringIdsForModel(kP50);
    passCompleted(m_opened);
    m_clock.advanceMs(199);
    passCompleted(m_opened);
    passCompleted(m_opened);
    EXPECT_TRUE(commandsStartingWith("?STR").empty());
    m_clock.advanceMs(1);
    ASSERT_TRUE(waitUntil([&] { return !commandsStartingWith("?STR").empty(); }));
    EXPECT_EQ(commandsStartingWith("?STR"), reads(5, {ids[0]}));
}
