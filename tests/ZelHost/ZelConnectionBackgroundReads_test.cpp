// The background reads (the configuration reader reading again, the strings
// loader, the event-log pages, the queued polls) give way to the user's
// commands: a command goes out after at most the one background request on
// the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "LogCollectorRig.h"
#include "SimConnectionFixture.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/IdentityBlocks.h"
#include "ZelHost/SecBlock.h"
#include "ZelHost/RequestPacket.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelStringsLoader.h"

namespace {

constexpr std::uint8_t kDevice = DeviceFixture::kAddress;
// A header write (function 16 at register 2000) as the recording backend
// shows it.
const std::string kHeaderWrite = std::to_string(kDevice) + ": 10 07 D0";

bool isHeaderWrite(const std::string& request)
{
    return request.starts_with(kHeaderWrite);
}

// A device that answers every third request 1.5 s late; the answers behind a
// late one come after it.
SimFaults everyThirdAnswerLate()
{
    SimFaults late;
    late.lateEvery = 3;
    late.lateByMs = 1500;
    late.lateOutOfOrder = true;
    return late;
}

class BackgroundReads : public SimConnectionFixture
{
protected:
    void SetUp() override
    {
        SimConnectionFixture::SetUp();
        collectDeviceLogs(m_logs.narrow());
    }

    void TearDown() override
    {
        SimConnectionFixture::TearDown();
        setDeviceCacheFolder("");
    }
};

} // namespace

// Every third reply 1.5 s late, while the configuration reader, the strings
// loader, a log download and a poll run: each write posted meanwhile is the
// next request but for the background request on the line and its probe.
TEST_F(BackgroundReads, AUsersWriteGoesOutAfterAtMostTheBackgroundRequestOnTheLine)
{
    addSimDevice(kDevice);
    SimOpened o = openSim();
    ASSERT_TRUE(o.connection);
    ZelConnection& c = *o.connection;
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), "LOAD",
                        addressedIndexText("?CONFIGS", kDevice, ConfigBlockMask::kGeneral)}));
    const std::int32_t id = c.endpointIdByAddress(kDevice);
    const ZelEndpoint device(id);
    ASSERT_TRUE(device.generalConfig().isLoaded());
    m_bus->setFaults(kDevice, everyThirdAnswerLate());

    c.addWorker(std::make_shared<ZelStringsLoader>());
    c.postFetchLog(kDevice);
    // The configuration reader reads again what a failed write carried.
    c.postBackgroundCommand(addressedIndexText("?CONFIGS", kDevice, 0x0FFF & ~ConfigBlockMask::kGeneral));
    RequestPacket poll = makeReadInputRegistersPacket(111, 6);
    poll.periodMs = 250;
    c.postCommand("MODBUS " + poll.toText(kDevice));

    for (int i = 0; i < 8; ++i) {
        o.backend->takeRequests();
        ASSERT_TRUE(c.writeIdentifiers(id, "Write " + std::to_string(i), kDevice,
                                       device.generalConfig().baudCode() * 1200u));
        std::vector<std::string> sent;
        ASSERT_TRUE(waitUntil([&] {
            for (const std::string& r : o.backend->takeRequests())
                sent.push_back(r);
            return std::any_of(sent.begin(), sent.end(), isHeaderWrite);
        }, 60000)) << i;
        const auto write = std::find_if(sent.begin(), sent.end(), isHeaderWrite);
        EXPECT_LE(write - sent.begin(), 2) << i << ": " << ::testing::PrintToString(sent);
        ASSERT_TRUE(waitUntil([&] { return device.header().name() == "Write " + std::to_string(i); }, 60000));
        m_clock.advanceMs(100 + 137 * i); // somewhere into the background work again
    }
}

namespace {

struct Framing
{
    const char* name;
    ModbusMode mode;
};

void PrintTo(const Framing& framing, std::ostream* out)
{
    *out << framing.name;
}

// The simulator's transport, noting on the bus's clock when a header write
// went out.
class HeaderWriteClock : public SimConnectionBackend
{
public:
    HeaderWriteClock(std::shared_ptr<SimBus> bus, ModbusMode mode)
        : SimConnectionBackend(bus, mode), m_bus(std::move(bus)), m_pduAt(mode == ModbusMode::Tcp ? 7 : 1)
    {
    }

    bool send(ByteCursor frame) override
    {
        const std::uint8_t headerWrite[] = {0x10, 0x07, 0xD0};
        if (frame.size() > m_pduAt + sizeof headerWrite
            && std::equal(headerWrite, headerWrite + sizeof headerWrite, frame.cur + m_pduAt))
            m_sentAt = m_bus->now();
        return SimConnectionBackend::send(frame);
    }

    std::int64_t lastSentAt() const { return m_sentAt.load(); }

private:
    std::shared_ptr<SimBus> m_bus;
    std::size_t m_pduAt;
    std::atomic<std::int64_t> m_sentAt{0};
};

class WriteDuringReads : public BackgroundReads, public ::testing::WithParamInterface<Framing>
{
protected:
    // A connection on the simulator framed as the test says, with the
    // serial line's reply time-outs at 19200 bit/s for RTU.
    SimOpened openFramed()
    {
        m_writes = std::make_shared<HeaderWriteClock>(m_bus, GetParam().mode);
        auto backend = m_writes;
        if (GetParam().mode == ModbusMode::Rtu)
            backend->setLineSpeed(19200);
        return openWithJobs<SimOpened>(backend, GetParam().mode);
    }

    std::shared_ptr<HeaderWriteClock> m_writes;
};

const Framing kFramings[] = {{"Rtu", ModbusMode::Rtu}, {"Tcp", ModbusMode::Tcp}};

} // namespace

// Another device's first configuration read, which the window asked for,
// the strings loader and both devices' log downloads run, and every third
// answer of each device comes 1.5 s late: a settings write reaches its
// device within 2 s, however far into the configuration read it is posted,
// and the read goes on afterwards.
TEST_P(WriteDuringReads, ASettingsWriteReachesItsDeviceWithinTwoSeconds)
{
    constexpr std::uint8_t kOther = kDevice + 1;
    for (std::uint8_t address : {kDevice, kOther}) {
        SimDeviceSpec spec = DeviceFixture::spec(address);
        spec.log = logrig::deviceLog(300);
        m_bus->addDevice(spec);
    }
    SimOpened o = openFramed();
    ASSERT_TRUE(o.connection);
    ZelConnection& c = *o.connection;
    ASSERT_TRUE(run(o, {addressedText("ADD_EP", kDevice), addressedText("ADD_EP", kOther), "LOAD",
                        addressedIndexText("?CONFIGS", kDevice, ConfigBlockMask::kGeneral)}));
    const std::int32_t id = c.endpointIdByAddress(kDevice);
    const ZelEndpoint device(id);
    const std::int32_t otherId = c.endpointIdByAddress(kOther);
    const ZelEndpoint other(otherId);
    ASSERT_TRUE(device.generalConfig().isLoaded());
    m_bus->setFaults(kDevice, everyThirdAnswerLate());
    m_bus->setFaults(kOther, everyThirdAnswerLate());
    c.addWorker(std::make_shared<ZelStringsLoader>());
    c.postFetchLog(kDevice);
    c.postFetchLog(kOther);
    c.postReadConfigs(otherId, 0x0FFF);

    const auto deviceName = [&] {
        HdrBlock header;
        m_bus->withDevice(kDevice, [&](SimDevice& d) {
            const std::vector<std::uint8_t> bytes = d.block(HdrBlock::kRegister);
            header.assign(bytes.data(), bytes.size());
        });
        return header.name();
    };
    std::int64_t longest = 0;
    int duringTheRead = 0;
    ASSERT_TRUE(waitSimulated(3000)); // the devices have shown how late they answer
    // A write lands in about 2 s here: they follow one another closely, so
    // that most are made while the other device's first read goes on.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(waitSimulated(100 + 150 * i));
        if (!other.isBlockRead(SecBlock::kRegister))
            ++duringTheRead;
        const std::string name = "Write " + std::to_string(i);
        const std::int64_t posted = m_bus->now();
        ASSERT_TRUE(c.writeIdentifiers(id, name, kDevice, device.generalConfig().baudCode() * 1200u));
        ASSERT_TRUE(waitUntil([&] { return deviceName() == name; }, 30000));
        longest = std::max(longest, m_writes->lastSentAt() - posted);
        // The next write is posted once this one is over.
        ASSERT_TRUE(waitUntil([&] {
            for (std::string e = c.popEvent(); !e.empty(); e = c.popEvent()) {
                if (e.starts_with("!WRITE_"))
                    return true;
            }
            return false;
        }, 30000));
    }
    // Over RTU the read takes some 7 to 10 s of late answers: the first
    // writes meet it, the later ones the strings loader and the log
    // downloads. Over TCP a late reply lengthens no wait, and the read may
    // be over before the first write.
    if (GetParam().mode == ModbusMode::Rtu) {
        EXPECT_GE(duringTheRead, 2);
    }
    EXPECT_LE(longest, 2000);
    // The configuration read went on after each write, to its end.
    EXPECT_TRUE(waitSimulatedFor([&] { return other.isBlockRead(SecBlock::kRegister); }, 120000));
    std::printf("[ measured ] %s, a settings write during another device's first configuration read, the strings "
                "loader and two log downloads with late answers: at most %lld ms\n",
                GetParam().name, static_cast<long long>(longest));
}

INSTANTIATE_TEST_SUITE_P(Framings, WriteDuringReads, ::testing::ValuesIn(kFramings),
                         [](const ::testing::TestParamInfo<Framing>& info) { return info.param.name; });
