// Reply handling: a request goes out, a crafted reply comes back, and the
// connection stores values, posts events and posts commands to itself.
#include <gtest/gtest.h>

#include "ConnectionFixture.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEventCollector.h"

namespace {

// Each test talks to units 5, 6 and 9, all set silent, so the backend answers none of their
// requests. The only reply a request ever gets is the crafted one that exchange hands to
// processReply. Units 5 and 6 get endpoints and 9 does not.
class Replies : public ConnectionFixture
{
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        m_o = open();
        ASSERT_TRUE(m_o.connection);
        for (std::uint8_t unit : {5, 6, 9})
            m_o.backend->setSilent(unit, true);
        // The endpoint at 5 is kept so that tests can read its caches and attach a collector to
        // it. Unit 9 is left without an endpoint on purpose.
        m_device = addDevice(*m_o.connection, 5);
        addDevice(*m_o.connection, 6);
        ASSERT_TRUE(passCompleted(m_o));
    }

    struct Outcome
    {
        bool accepted = false;
        std::vector<std::string> events;
        std::vector<std::string> commands; // that the reply posted to the connection
    };

    // Sends the request to unit (nobody answers it), hands the reply to the
    // connection as if it had arrived, then lets the posted commands run.
    Outcome exchange(std::uint8_t unit, const Bytes& request, const Bytes& reply)
    {
        // Calls recorded before the exchange are skipped, so only the commands this reply caused
        // are collected.
        const std::size_t commandsBefore = m_calls->calls().size();
        Outcome outcome;
        const Bytes frame = ScriptedBackend::rtuFrame(unit, reply);
        // Both steps run in one job on the connection's thread: the request is sent first, so the
        // reply is checked against it. For instance, a write echo naming 2 registers is refused
        // when the request wrote 1.
        EXPECT_TRUE(m_o.jobs->run(*m_o.connection, [&](ZelConnection& c) {
            c.setUnitId(unit);
            EXPECT_GE(c.sendRawPdu(ByteCursor(request.data(), request.size())), 0);
            outcome.accepted = c.processReply(ByteCursor(frame.data(), frame.size()));
        }));
        // The commands the reply posted run during this pass, so they are recorded before the
        // calls are read.
        EXPECT_TRUE(passCompleted(m_o));
        // popEvent returns an empty string once no event is queued, which ends the drain.
        for (std::string e = m_o.connection->popEvent(); !e.empty(); e = m_o.connection->popEvent())
            outcome.events.push_back(e);
        const std::vector<std::string> calls = m_calls->calls();
        for (std::size_t i = commandsBefore; i < calls.size(); ++i) {
            // The job runner's own JOB command is not counted. substr(8) drops the "command "
            // prefix.
            if (calls[i].starts_with("command ") && calls[i] != "command JOB")
                outcome.commands.push_back(calls[i].substr(8));
        }
        return outcome;
    }

    RegisterReadings inputRegisters(std::uint16_t start, std::uint16_t count) const
    {
        return ZelEndpoint(m_device->m_endpointId).inputRegisters(start, count);
    }

    Opened m_o;
    std::shared_ptr<ZelEndpointBackend> m_device;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(Replies, RepliesToEventsAndCommands)
{
    struct Case
    {
        const char* what;
        std::uint8_t unit;
        Bytes request;
        Bytes reply;
        bool accepted;
        Strings events;
        Strings commands;
    };
    // Function 16 writes one register (2 bytes, 0x1234) at 0x0898, which is register 2200.
    const Bytes blockWrite = {0x10, 0x08, 0x98, 0x00, 0x01, 0x02, 0x12, 0x34};
    // Exception replies carry the function with 0x80 set and then a code. Code 6 (busy) yields
    // nothing. Codes 1 and 2 on a read post READ_FAIL with the request in hex. Code 3 on a log
    // page or string posts nothing. In a tagged window the first reply word is 0x6F (the start
    // register 111) followed by the unit, so the same bytes asked of unit 6 are refused.
    const Case cases[] = {
        {"coil written", 5, {0x05, 0x02, 0xBE, 0xFF, 0x00}, {0x05, 0x02, 0xBE, 0xFF, 0x00}, true,
         {"!WRITE_COIL_OK!@5"}, {}},
        {"write accepted", 5, blockWrite, {0x10, 0x08, 0x98, 0x00, 0x01}, true, {"!WRITE_OK!"}, {"!WRITE_OK!"}},
        {"echo of another write", 5, blockWrite, {0x10, 0x08, 0x98, 0x00, 0x02}, false, {}, {}},
        {"write refused", 5, blockWrite, {0x90, 0x02}, true, {"!WRITE_FAIL!2"}, {}},
        {"read of an unknown register", 5, {0x04, 0x00, 0x14, 0x00, 0x02}, {0x84, 0x02}, true, {},
         {"!READ_FAIL!@5|0400140002"}},
        {"read of an unknown function", 6, {0x01, 0x02, 0xBD, 0x00, 0x06}, {0x81, 0x01}, true, {},
         {"!READ_FAIL!@6|0102BD0006"}},
        {"busy device", 5, {0x04, 0x00, 0x14, 0x00, 0x02}, {0x84, 0x06}, true, {}, {}},
        {"log page refused", 5, {0x03, 0x1F, 0x45, 0x00, 0x09}, {0x83, 0x02}, true, {},
         {"!READ_FAIL!@5|031F450009"}},
        {"telemetry page refused", 5, {0x03, 0x21, 0x9B, 0x00, 0x09}, {0x83, 0x01}, true, {},
         {"!READ_FAIL!@5|03219B0009", "-TELE@5#3"}},
        {"log page refused as a bad value", 5, {0x03, 0x1F, 0x45, 0x00, 0x09}, {0x83, 0x03}, true, {}, {}},
        {"string refused as a bad value", 5, {0x03, 0x13, 0x99, 0x00, 0x10}, {0x83, 0x03}, true, {}, {}},
        {"tagged window of its own device", 5, {0x04, 0x00, 0x6F, 0x00, 0x02}, {0x04, 0x04, 0x6F, 0x05, 0x00, 0x80},
         true, {}, {}},
        {"tagged window of another device", 6, {0x04, 0x00, 0x6F, 0x00, 0x02}, {0x04, 0x04, 0x6F, 0x05, 0x00, 0x80},
         false, {}, {}},
        {"untagged register", 5, {0x04, 0x00, 0x70, 0x00, 0x01}, {0x04, 0x02, 0x12, 0x34}, true, {}, {}},
        {"clock", 5, {0x03, 0x00, 0x01, 0x00, 0x03}, {0x03, 0x06, 24, 3, 5, 14, 7, 9}, true, {"+RTC@5"}, {}},
    };
    for (const Case& c : cases) {
        const Outcome o = exchange(c.unit, c.request, c.reply);
        EXPECT_EQ(o.accepted, c.accepted) << c.what;
        EXPECT_EQ(o.events, c.events) << c.what;
        EXPECT_EQ(o.commands, c.commands) << c.what;
    }
    // At least one refused case wrote this line to the log.
    EXPECT_NE(logText().find("Packet rejected"), std::string::npos);
    // The last case, the clock read, leaves function 3 as the last reply function.
    EXPECT_EQ(m_o.connection->lastReplyFunction(), 0x03);
}

TEST_F(Replies, ValuesLandInTheRegisterCachesOfTheirDevice)
{
    // Both registers 111 and 112 are stored, and 112 holds 0x0080. The first word is the tag.
    exchange(5, {0x04, 0x00, 0x6F, 0x00, 0x02}, {0x04, 0x04, 0x6F, 0x05, 0x00, 0x80});
    RegisterReadings values = inputRegisters(111, 2);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values.at(112).value, 0x0080);

    // The same window from another device's point of view is refused whole.
    exchange(6, {0x04, 0x00, 0x6F, 0x00, 0x02}, {0x04, 0x04, 0x6F, 0x05, 0x00, 0x81});
    EXPECT_TRUE(ZelEndpoint(m_o.connection->endpointIdByAddress(6)).inputRegisters(111, 2).empty());

    // Coil byte 0x05 is binary 101: coil 701 (0x02BD) is 1, 702 is 0, 703 is 1.
    exchange(5, {0x01, 0x02, 0xBD, 0x00, 0x03}, {0x01, 0x01, 0x05});
    RegisterReadings coils = ZelEndpoint(m_device->m_endpointId).coils(701, 3);
    ASSERT_EQ(coils.size(), 3u);
    EXPECT_EQ(coils.at(701).value, 1);
    EXPECT_EQ(coils.at(702).value, 0);
    EXPECT_EQ(coils.at(703).value, 1);

    // Holding registers are cached one by one, except the configuration
    // block area, which the image keeps whole.
    exchange(5, {0x03, 0x01, 0xF5, 0x00, 0x01}, {0x03, 0x02, 0x00, 0x2A});
    // Register 0x01F5 is 501 and is cached. Register 0x0898 is 2200, which lies in the block area
    // and is not cached.
    exchange(5, {0x03, 0x08, 0x98, 0x00, 0x01}, {0x03, 0x02, 0x00, 0x2A});
    RegisterReadings held = ZelEndpoint(m_device->m_endpointId).holdingRegisters(501, 1);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.at(501).value, 42);
    EXPECT_TRUE(ZelEndpoint(m_device->m_endpointId).holdingRegisters(2200, 1).empty());

    // A unit without endpoint stores nothing, but the workers see its reply.
    exchange(9, {0x04, 0x00, 0x70, 0x00, 0x01}, {0x04, 0x02, 0x12, 0x34});
    // The reply from unit 9 still reaches the workers, as a "reply 9" call.
    EXPECT_TRUE(m_calls->contains("reply 9"));
}

TEST_F(Replies, ARefusedStringReadMarksTheStringUnsupported)
{
    // Register 0x1399 is 5017, the string in slot 17. Codes 2 and 3 mark a string unsupported,
    // while code 4 (slot 19) does not.
    const Outcome refused = exchange(5, {0x03, 0x13, 0x99, 0x00, 0x10}, {0x83, 0x02});
    EXPECT_TRUE(refused.events.empty());
    EXPECT_EQ(refused.commands, (Strings{"!READ_FAIL!@5|0313990010"}));
    EXPECT_TRUE(ZelEndpoint(m_device->m_endpointId).isStringUnsupported(17));

    exchange(5, {0x03, 0x13, 0x9A, 0x00, 0x10}, {0x83, 0x03});
    EXPECT_TRUE(ZelEndpoint(m_device->m_endpointId).isStringUnsupported(18));
    exchange(5, {0x03, 0x13, 0x9B, 0x00, 0x10}, {0x83, 0x04});
    EXPECT_FALSE(ZelEndpoint(m_device->m_endpointId).isStringUnsupported(19));
}

// Trigger states (input registers 122..127) go to the device's
// trigger-history collector; the tag word in front of them does not.
TEST_F(Replies, TriggerStatesReachTheTriggerHistory)
{
    auto collector = std::make_shared<ZelEventCollector>();
    {
        std::lock_guard<std::recursive_mutex> lock(m_o.connection->mutex());
        m_device->m_eventCollector = collector;
    }
    // The request starts at 0x79 (121), so the tag word is 121 and the trigger words begin at 122
    // with 0x0080. Of triggers 0 to 23, only trigger 0 gets an open event.
    exchange(5, {0x04, 0x00, 0x79, 0x00, 0x03}, {0x04, 0x06, 0x79, 0x05, 0x00, 0x80, 0x00, 0x00});
    // The collector is read under the connection's lock, because the connection's thread writes to
    // it.
    std::lock_guard<std::recursive_mutex> lock(m_o.connection->mutex());
    EXPECT_NE(collector->lastEvent(0).start, 0u);
    EXPECT_TRUE(collector->lastEvent(0).isOpen());
    for (std::uint64_t trigger = 1; trigger < 24; ++trigger)
        EXPECT_EQ(collector->lastEvent(trigger).start, 0u) << trigger;
}

// A function-16 reply reaches the workers twice: as the command that the
// reply handling posts, and as the event.
TEST_F(Replies, AnAcceptedWriteIsSeenAsCommandAndEvent)
{
    // The write of 0x1234 to register 2200 is echoed with one register. That echo produces both a
    // "command !WRITE_OK!" call and an "event !WRITE_OK!" call.
    exchange(5, {0x10, 0x08, 0x98, 0x00, 0x01, 0x02, 0x12, 0x34}, {0x10, 0x08, 0x98, 0x00, 0x01});
    EXPECT_TRUE(m_calls->contains("command !WRITE_OK!"));
    EXPECT_TRUE(m_calls->contains("event !WRITE_OK!"));
}
