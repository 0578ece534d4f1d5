#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "ConnectionFixture.h"
#include "ZelHost/RequestPacket.h"

namespace {

// Inputs 111..113 of device 5, as the pages poll them.
std::string pollText(std::uint8_t address, std::int32_t period, std::int32_t repeats, const std::string& tag = "",
                     const std::string& done = "", bool active = false, std::uint16_t start = 111)
{
    RequestPacket packet = makeReadInputRegistersPacket(start, 3);
    packet.periodMs = period;
    packet.repeats = repeats;
    packet.tag = tag;
    packet.doneEvent = done;
    packet.onlyWhenActive = active;
    return packet.toText(address);
}

class RequestQueueTest : public ConnectionFixture
{
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        m_o = open();
        ASSERT_TRUE(m_o.connection);
        addDevice(*m_o.connection, 5);
        addDevice(*m_o.connection, 6);
    }

    // Runs one command on the connection's thread the way the interpreter
    // hands it over.
    bool command(const std::string& text)
    {
        bool taken = false;
        EXPECT_TRUE(m_o.jobs->run(*m_o.connection, [&](ZelConnection& c) {
            c.cancelTaggedRequests(text);
            taken = c.executeRequestCommand(text);
        }));
        return taken;
    }

    // Runs the commands and reads the queue in one go on the connection's
    // thread, before its loop can send (and so end) what was just queued.
    std::vector<std::string> queuedTagsAfter(const std::vector<std::string>& texts)
    {
        std::vector<std::string> tags;
        EXPECT_TRUE(m_o.jobs->run(*m_o.connection, [&](ZelConnection& c) {
            for (const std::string& text : texts) {
                c.cancelTaggedRequests(text);
                c.executeRequestCommand(text);
            }
            tags = tagsOf(c.requestQueue());
        }));
        return tags;
    }

    std::vector<std::string> queuedTags() const { return tagsOf(m_o.connection->requestQueue()); }

    static std::vector<std::string> tagsOf(const RequestQueue& queue)
    {
        std::vector<std::string> tags;
        for (const RequestQueueEntry& entry : queue)
            tags.push_back(entry.tag + "@" + std::to_string(entry.address));
        return tags;
    }

    // Waits until the connection's loop has run a whole pass, and so sent
    // what was due, since the call: the first job may run just before a pass
    // that began earlier ends, the second runs after the next pass.
    static bool loopPassed(ZelConnection& connection, JobWorker& jobs)
    {
        const auto nothing = [](ZelConnection&) {};
        return jobs.runBehind(connection, nothing) && jobs.runBehind(connection, nothing);
    }

    void loopPass() { ASSERT_TRUE(loopPassed(*m_o.connection, *m_o.jobs)); }

    std::vector<std::string> events()
    {
        std::vector<std::string> out;
        for (const std::string& call : m_calls->calls())
            if (call.starts_with("event "))
                out.push_back(call.substr(6));
        return out;
    }

    Opened m_o;
};

using Strings = std::vector<std::string>;

TEST_F(RequestQueueTest, NewerRequestsReplaceOlderOnesOfTheSameDevice)
{
    EXPECT_TRUE(command("MODBUS " + pollText(5, 1000, 0, "-INPUTS")));
    EXPECT_TRUE(command("MODBUS " + pollText(5, 1000, 0, "-INPUTS", "", false, 200)));
    EXPECT_EQ(queuedTags(), (Strings{"-INPUTS@5"}));
    EXPECT_EQ(m_o.connection->requestQueue()[0].pdu[2], 200); // the newer one

    // Same registers, other tag: replaced. Same registers of another device: kept.
    EXPECT_TRUE(command("MODBUS " + pollText(5, 1000, 0, "-flags5", "", false, 200)));
    EXPECT_TRUE(command("MODBUS " + pollText(6, 1000, 0, "-flags6", "", false, 200)));
    EXPECT_EQ(queuedTags(), (Strings{"-flags5@5", "-flags6@6"}));

    // The same done event replaces too; the newer one is sent on the next
    // pass and then ends.
    EXPECT_TRUE(command("MODBUS " + pollText(5, 1000, 1, "", "X")));
    EXPECT_EQ(queuedTagsAfter({"MODBUS NOW " + pollText(6, 1000, 1, "", "X", false, 300)}),
              (Strings{"-flags5@5", "-flags6@6", "@6"}));
    loopPass();
    EXPECT_EQ(m_o.backend->requests(), (std::vector<Bytes>{{0x04, 0x01, 0x2C, 0x00, 0x03}}));
    EXPECT_EQ(queuedTags(), (Strings{"-flags5@5", "-flags6@6"}));
    EXPECT_EQ(events(), (Strings{"X"}));
}

TEST_F(RequestQueueTest, PeriodZeroAndTagCommandsOnlyRemove)
{
    command("MODBUS " + pollText(5, 1000, 0, "-TEMPS"));
    command("MODBUS " + pollText(5, 1000, 0, "-COILS", "", false, 15));
    command("MODBUS " + pollText(6, 0, 0, "-TEMPS", "", false, 40));
    EXPECT_EQ(queuedTags(), (Strings{"-COILS@5"}));
    command("-COILS");
    EXPECT_TRUE(queuedTags().empty());
}

TEST_F(RequestQueueTest, ReadFailureCancelsOnlyThatDevicesReads)
{
    command("MODBUS " + pollText(5, 1000, 0, "-a"));
    command("MODBUS " + pollText(6, 1000, 0, "-b"));
    command("MODBUS " + pollText(5, 1000, 0, "-c", "", false, 200));
    const Bytes refused{0x04, 0x00, 0x6F, 0x00, 0x03};
    ASSERT_TRUE(m_o.jobs->run(*m_o.connection, [&](ZelConnection& c) {
        c.cancelReadRequests(5, ByteCursor(refused.data(), refused.size()));
    }));
    EXPECT_EQ(queuedTags(), (Strings{"-b@6", "-c@5"}));
    EXPECT_NE(logText().find("Cancel reading Modbus registers.\r\n"), std::string::npos);
}

TEST_F(RequestQueueTest, APollTheDeviceRefusesIsSentOnceAndEndsForThatDeviceOnly)
{
    // Device 5 has coils; device 6 refuses coil reads (exception 1).
    m_o.backend->setResponder([](std::uint8_t unit, const Bytes& pdu) -> std::optional<Bytes> {
        if (unit == 5 && pdu[0] == 1)
            return Bytes{1, 1, 0x00};
        return ScriptedBackend::defaultReply(unit, pdu);
    });
    RequestPacket coils = makeReadCoilsPacket(0, 8);
    coils.periodMs = 500;
    coils.tag = "-flags5";
    command("MODBUS NOW " + coils.toText(5));
    coils.tag = "-flags6";
    command("MODBUS NOW " + coils.toText(6));
    loopPass(); // both sent; the refusal's cancel runs before the second job
    EXPECT_EQ(m_o.backend->requestCount(), 2u);
    EXPECT_EQ(queuedTags(), (Strings{"-flags5@5"}));

    m_clock.advanceMs(500);
    loopPass();
    EXPECT_EQ(m_o.backend->requestCount(), 3u);
    EXPECT_EQ(queuedTags(), (Strings{"-flags5@5"}));
}

TEST_F(RequestQueueTest, OtherTextsAreNotRequestCommands)
{
    EXPECT_FALSE(command("MODBUS"));
    EXPECT_FALSE(command("SCAN"));
    EXPECT_TRUE(command("MODBUS NOW >5:{[04];x}"));
    EXPECT_TRUE(queuedTags().empty());
    EXPECT_NE(logText().find("! invalid Request: >5:{[04];x}\r\n"), std::string::npos) << logText();
}

TEST_F(RequestQueueTest, NowIsDueAtOnceOthersAfterOnePeriod)
{
    command("MODBUS NOW " + pollText(5, 2000, 0, "-now"));
    command("MODBUS " + pollText(6, 2000, 0, "-later"));
    loopPass();
    ASSERT_EQ(m_o.backend->requestCount(), 1u);
    m_clock.advanceMs(1999);
    loopPass();
    EXPECT_EQ(m_o.backend->requestCount(), 1u);
    m_clock.advanceMs(1);
    loopPass();
    EXPECT_EQ(m_o.backend->requestCount(), 3u); // both are due now
}

TEST_F(RequestQueueTest, CountedRequestsPostTheirDoneEventAndEnd)
{
    command("MODBUS NOW " + pollText(5, 100, 2, "-two", "TWO.done"));
    command("MODBUS NOW " + pollText(6, 100, 1, "-one", ""));
    command("MODBUS NOW " + pollText(5, 100, 0, "-forever", "", false, 15));
    loopPass();
    EXPECT_EQ(events(), (Strings{""})); // an empty done event is posted as it is
    EXPECT_EQ(queuedTags(), (Strings{"-two@5", "-forever@5"}));
    m_clock.advanceMs(100);
    loopPass();
    EXPECT_EQ(events(), (Strings{"", "TWO.done"}));
    EXPECT_EQ(queuedTags(), (Strings{"-forever@5"}));
    EXPECT_EQ(m_o.connection->requestQueue()[0].repeats, -1);
    EXPECT_EQ(m_o.backend->requestCount(), 5u);
}

TEST_F(RequestQueueTest, ActiveOnlyRequestsWaitForTheirDevice)
{
    m_o.connection->setActiveAddress(6);
    command("MODBUS NOW " + pollText(5, 100, 1, "-mine", "done", true));
    loopPass();
    EXPECT_EQ(m_o.backend->requestCount(), 0u);
    EXPECT_EQ(m_o.connection->requestQueue()[0].repeats, 1);
    m_o.connection->setActiveAddress(5);
    loopPass();
    EXPECT_EQ(m_o.backend->requestCount(), 1u);
    EXPECT_EQ(events(), (Strings{"done"}));
}

TEST_F(RequestQueueTest, SlowRepliesStretchThePeriod)
{
    m_o.connection->setReplyTimeoutBaseMs(5000);
    m_o.backend->setReplyDelayMs(900);
    command("MODBUS " + pollText(5, 500, 0, "-slow"));
    // The loop sends whenever the entry is due; time moves only here, so each
    // reply takes exactly 900 ms. Once a reply has come, the loop has settled
    // it when it is free for a job again or when it has sent the next request
    // (which then waits for time to move).
    std::vector<std::int32_t> periods;
    std::int32_t sinceSend = 0;
    for (std::size_t sent = 1; sent <= 3; ++sent) {
        const std::int32_t period = m_o.connection->requestQueue()[0].periodMs;
        m_clock.advanceMs(static_cast<std::uint64_t>(std::max(0, period - sinceSend))); // due
        ASSERT_TRUE(waitUntil([&] { return m_o.backend->requestCount() == sent; }));
        m_clock.advanceMs(900);
        std::future<void> free = m_o.jobs->start(*m_o.connection, [](ZelConnection&) {});
        ASSERT_TRUE(waitUntil([&] {
            return free.wait_for(std::chrono::seconds(0)) == std::future_status::ready
                || m_o.backend->requestCount() > sent;
        }));
        periods.push_back(m_o.connection->requestQueue()[0].periodMs);
        sinceSend = 900;
    }
    EXPECT_EQ(periods, (std::vector<std::int32_t>{750, 1125, 1125}));
    loopPass();
    EXPECT_EQ(m_o.backend->requestCount(), 3u); // 900 ms after the last send, 1125 is not due
    EXPECT_EQ(m_o.backend->errorCount(), 0);
}

// A slow serial line: the transport waits longer for a reply than the
// connection's default for the request's length.
class SlowLineBackend : public ScriptedBackend
{
public:
    using ScriptedBackend::ScriptedBackend;
    int replyTimeoutMs(int byteCount) const override { return 10 * byteCount + 600; }
};

TEST_F(RequestQueueTest, WaitsFitTheLineSpeed)
{
    auto backend = std::make_shared<SlowLineBackend>(PeerDescriptor{"TST", "slow", 0, 0}, m_calls);
    std::shared_ptr<ZelConnection> slow = ZelConnection::create(backend, ModbusMode::Rtu);
    ASSERT_TRUE(slow);
    auto jobs = std::make_shared<JobWorker>();
    slow->addWorker(jobs);
    addDevice(*slow, 5);
    backend->setReplyDelayMs(670); // 3 input registers: 8 reply bytes, 680 ms allowed

    slow->postCommand("MODBUS NOW " + pollText(5, 2000, 0, "-slow"));
    ASSERT_TRUE(waitUntil([&] { return backend->requestCount() == 1; }));
    m_clock.advanceMs(670);
    ASSERT_TRUE(loopPassed(*slow, *jobs));
    EXPECT_EQ(backend->errorCount(), 0);
    EXPECT_EQ(slow->lastReplyFunction(), 4);
}

TEST_F(RequestQueueTest, SilentDeviceCostsAnErrorAndKeepsItsEntry)
{
    m_o.backend->setSilent(5, true);
    command("MODBUS NOW " + pollText(5, 500, 0, "-quiet"));
    ASSERT_TRUE(waitUntil([&] { return m_o.backend->requestCount() == 1; }));
    m_clock.advanceMs(260); // 200 + 12 per PDU byte
    loopPass();
    EXPECT_EQ(m_o.backend->errorCount(), 1);
    ASSERT_EQ(queuedTags(), (Strings{"-quiet@5"}));
    EXPECT_EQ(m_o.connection->requestQueue()[0].periodMs, 500);
}

TEST_F(RequestQueueTest, PollsSurviveATransportThatIsClosedForAMoment)
{
    m_o.backend->setEnsureOpenResult(false);
    command("MODBUS NOW " + pollText(5, 500, 1, "-poll", "done"));
    loopPass();
    EXPECT_EQ(m_o.backend->requestCount(), 0u);
    EXPECT_EQ(m_o.backend->errorCount(), 1);
    ASSERT_EQ(queuedTags(), (Strings{"-poll@5"}));
    EXPECT_EQ(m_o.connection->requestQueue()[0].repeats, 1);

    m_o.backend->setEnsureOpenResult(true);
    m_o.backend->setSendResult(false);
    m_clock.advanceMs(500);
    loopPass();
    EXPECT_EQ(m_o.backend->errorCount(), 2); // one miss, counted once
    EXPECT_EQ(queuedTags(), (Strings{"-poll@5"}));

    m_o.backend->setSendResult(true);
    m_clock.advanceMs(500);
    loopPass();
    EXPECT_EQ(m_o.backend->requestCount(), 1u);
    EXPECT_TRUE(queuedTags().empty());
    EXPECT_EQ(events(), (Strings{"done"}));
}

TEST_F(RequestQueueTest, RequestsThatCanNeverBeSentEnd)
{
    EXPECT_EQ(queuedTagsAfter({"MODBUS NOW >5:{[99 01];100;1;\"-bad\";\"never\";*}",
                               "MODBUS NOW >5:{[];100;0;\"-empty\";\"\";*}"}),
              (Strings{"-bad@5", "-empty@5"}));
    loopPass();
    EXPECT_TRUE(queuedTags().empty());
    EXPECT_EQ(m_o.backend->requestCount(), 0u);
    EXPECT_TRUE(events().empty());
}

TEST_F(RequestQueueTest, EnqueuePacketPostsTheRequestOfTheEndpoint)
{
    const std::int32_t endpointId = m_o.connection->endpointIdByAddress(6);
    RequestPacket packet = makeReadInputRegistersPacket(111, 3);
    packet.tag = "-INPUTS";
    ASSERT_TRUE(enqueuePacket(endpointId, packet, true));
    ASSERT_TRUE(passCompleted(m_o));
    EXPECT_EQ(queuedTags(), (Strings{"-INPUTS@6"}));
    EXPECT_TRUE(m_calls->contains("command MODBUS NOW " + packet.toText(6)));

    EXPECT_FALSE(enqueuePacket(endpointId + 100, packet, false));
    RequestPacket invalid;
    invalid.pdu = {0x04, 0x00};
    EXPECT_FALSE(enqueuePacket(endpointId, invalid, false));
    invalid.pdu = {0x04, 0x00, 0x01, 0x00, 0x01, 0x00}; // a byte too many
    EXPECT_FALSE(enqueuePacket(endpointId, invalid, false));
}

} // namespace
