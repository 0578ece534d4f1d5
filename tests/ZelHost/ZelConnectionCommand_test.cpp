// The command interpreter: command texts to what goes on the bus, what is
// posted and what falls through to the workers.
#include <gtest/gtest.h>

#include "SimConnectionFixture.h"
#include "ZelHost/CoilSwitch.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelLogCollector.h"

namespace {

class Commands : public SimConnectionFixture
{
protected:
    // The fixture device at 17, known with its header.
    void SetUp() override
    {
        SimConnectionFixture::SetUp();
        addSimDevice(17);
        m_o = openSim();
        ASSERT_TRUE(m_o.connection);
        ASSERT_TRUE(run(m_o, {"ADD_EP@17", "LOAD"}));
        m_o.backend->takeRequests();
        events(*m_o.connection);
    }

    struct Effect
    {
        std::vector<std::string> requests;
        std::vector<std::string> events;
        std::vector<std::string> offered; // texts the workers' handlers were offered
    };

    // Runs the command, then once more round the queue for the commands that
    // its replies posted.
    Effect effectOf(const std::string& command)
    {
        const std::size_t offeredBefore = calls("offered ").size();
        Effect e;
        if (!run(m_o, {command}) || !run(m_o, {}))
            ADD_FAILURE() << command << " did not finish";
        e.requests = m_o.backend->takeRequests();
        e.events = events(*m_o.connection);
        std::vector<std::string> offered = calls("offered ");
        for (std::size_t i = offeredBefore; i < offered.size(); ++i)
            e.offered.push_back(offered[i].substr(8));
        return e;
    }

    SimOpened m_o;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(Commands, TextsToEffects)
{
    struct Case
    {
        const char* command;
        Strings requests;
        Strings events;
        Strings offered;
    };
    const Case cases[] = {
        // Words and their forms.
        {"SETCOIL@17(702,1)", {"17: 05 02 BE FF 00"}, {"!WRITE_COIL_OK!@17"}, {}},
        {"SETCOIL@17(702,7)", {"17: 05 02 BE FF 00"}, {"!WRITE_COIL_OK!@17"}, {}},
        {"SETCOIL@17(702,0)", {"17: 05 02 BE 00 00"}, {"!WRITE_COIL_OK!@17"}, {}},
        {"SETCOIL@17(2,1)", {"17: 05 00 02 FF 00"}, {}, {}}, // no such coil: refused
        {"?LOG@17#5", {"17: 03 1F 45 00 09"}, {}, {}},
        {"?STR@17#11", {"17: 03 13 93 00 20"}, {"+STR@17#11"}, {}},
        {"?MEM@17(1,2)", {"17: 03 30 01 00 01"}, {"+MEM|1@17|2645"}, {}},
        {"?MEM@9(0,2)", {}, {"!MEM_READ_FAIL!"}, {}},
        {"?CONFIGS@17#1", {}, {}, {}},
        {"DEL_EP@9", {}, {}, {}},
        {"FETCH_LOG@17", {}, {}, {}},
        {"-LOG@17#3", {}, {}, {"-LOG@17#3"}},
        {">RTC@17", {}, {}, {}},
        {"RESET_EP@17#0", {}, {"RESET.Done"}, {}},
        {"STRF++@17|101517000102002A", {"17: 10 15 17 00 01 02 00 2A"}, {"!WRITE_OK!", "MODIFIED_STRINGS"}, {"!WRITE_OK!"}},
        {"MODBUS >17:{[zz];1;0;\"\";\"\";*}", {}, {}, {}},
        // Malformed forms and texts without a word fall through to the
        // workers.
        {"SCAN ", {}, {}, {"SCAN "}},
        {"scan", {}, {}, {"scan"}},
        {"SETCOIL@17(2,256)", {}, {}, {"SETCOIL@17(2,256)"}},
        {"SETCOIL@17(2,1", {}, {}, {"SETCOIL@17(2,1"}},
        {"?MEM@17(1,65536)", {}, {}, {"?MEM@17(1,65536)"}},
        {"?CONFIGS@17#65536", {}, {}, {"?CONFIGS@17#65536"}},
        {"?CONFIGS@17#", {}, {}, {"?CONFIGS@17#"}},
        {"?LOG@256#1", {}, {}, {"?LOG@256#1"}},
        {"ADD_EP@17x", {}, {}, {"ADD_EP@17x"}},
        {"RESET_EP@17#4294967296", {}, {}, {"RESET_EP@17#4294967296"}},
        {"RESET_EP@17#-1", {}, {}, {"RESET_EP@17#-1"}},
        {">TCP@17|", {}, {}, {">TCP@17|"}},
        {">HDR@17|G1", {}, {}, {">HDR@17|G1"}},
        {">INPUTS@17", {}, {}, {">INPUTS@17"}},
        {">ALGO@17", {}, {}, {">ALGO@17"}},
        {"!READ_FAIL!@17", {}, {}, {"!READ_FAIL!@17"}},
        {"-TELE@17#3", {}, {}, {"-TELE@17#3"}},
        {"!WRITE_OK!", {}, {}, {"!WRITE_OK!"}},
        {"MODBUS", {}, {}, {"MODBUS"}},
        {"!USERTAG abc", {}, {"!USERTAG abc"}, {" abc"}},
        {"!USERTAG", {}, {"!USERTAG"}, {""}},
    };
    for (const Case& c : cases) {
        const Effect e = effectOf(c.command);
        EXPECT_EQ(e.requests, c.requests) << c.command;
        EXPECT_EQ(e.events, c.events) << c.command;
        EXPECT_EQ(e.offered, c.offered) << c.command;
    }

    const std::string log = logText();
    for (const char* line : {"[[SAVE]] device time", "[[/SAVE]]", "[[SAVE]] Commit strings", "[[RESET]] mode=0",
                             "[[/RESET]]", "! invalid Request: >17:{[zz];1;0;\"\";\"\";*}", "[[READ]] 1"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.find("[[SAVE]] inputs"), std::string::npos);
    EXPECT_EQ(log.find("[[SAVE]] algorithm"), std::string::npos);
}

TEST_F(Commands, SwitchingACoilStoresItsNewStateAtOnce)
{
    const std::int32_t endpointId = m_o.connection->endpointIdByAddress(17);
    ASSERT_TRUE(setCoil(endpointId, 702, 1));
    ASSERT_TRUE(run(m_o, {}));
    EXPECT_EQ(m_o.backend->takeRequests(), (Strings{"17: 05 02 BE FF 00"}));
    const RegisterReadings coils = ZelEndpoint(endpointId).coils(702, 1);
    ASSERT_EQ(coils.count(702), 1u);
    EXPECT_EQ(coils.at(702).value, 1);
    EXPECT_TRUE(m_bus->withDevice(17, [](SimDevice& d) { EXPECT_TRUE(d.coil(702)); }));
    EXPECT_FALSE(setCoil(endpointId + 1000, 702, 1));
}

TEST_F(Commands, EndpointsComeAndGoByAddress)
{
    const std::int32_t first = m_o.connection->endpointIdByAddress(17);
    ASSERT_NE(ZelEndpoint(first).header().serial(), 0u);

    // An address already known keeps its endpoint, its image starts afresh.
    effectOf("ADD_EP@17");
    EXPECT_EQ(m_o.connection->endpointIdByAddress(17), first);
    EXPECT_EQ(ZelEndpoint(first).header().serial(), 0u);

    effectOf("ADD_EP@0");
    EXPECT_NE(m_o.connection->endpointIdByAddress(0), 0);

    std::shared_ptr<ZelEndpointBackend> removed = m_o.connection->endpointByAddress(17);
    effectOf("DEL_EP@17");
    EXPECT_EQ(m_o.connection->endpointIdByAddress(17), 0);
    EXPECT_EQ(removed->m_connectionId, 0);
    EXPECT_TRUE(m_calls->contains("removed 17"));
    EXPECT_NE(logText().find("Removing endpoint #17"), std::string::npos);
    EXPECT_EQ(m_o.connection->endpointIds().size(), 1u);
}

TEST_F(Commands, FetchLogStartsTheDevicesCollector)
{
    std::shared_ptr<ZelLogCollector> collector = std::make_shared<ZelLogCollector>(17);
    {
        std::lock_guard<std::recursive_mutex> lock(m_o.connection->mutex());
        m_o.connection->endpointByAddress(17)->m_logCollector = collector;
    }
    effectOf("FETCH_LOG@17");
    // The loop goes on reading pages meanwhile, so loading may be over.
    std::lock_guard<std::recursive_mutex> lock(m_o.connection->mutex());
    EXPECT_NE(collector->state(), ZelLogCollector::kIdle);
}

// The tag cancel comes first: a command equal to a queued request's tag
// removes that request, and the command itself still runs.
TEST_F(Commands, TagsCancelQueuedRequestsBeforeAnythingElse)
{
    effectOf("MODBUS >17:{[04 00 6F 00 03];60000;0;\"DEL_EP@17\";\"\";*}");
    effectOf("MODBUS >17:{[04 00 0F 00 03];60000;0;\"-TEMPS\";\"\";*}");
    ASSERT_EQ(m_o.connection->requestQueue().size(), 2u);

    const Effect e = effectOf("DEL_EP@17");
    EXPECT_TRUE(e.offered.empty());
    ASSERT_EQ(m_o.connection->requestQueue().size(), 1u);
    EXPECT_EQ(m_o.connection->requestQueue().front().tag, "-TEMPS");
    EXPECT_EQ(m_o.connection->endpointIdByAddress(17), 0);

    EXPECT_EQ(effectOf("-TEMPS").offered, (Strings{"-TEMPS"}));
    EXPECT_TRUE(m_o.connection->requestQueue().empty());
}

// A refused read cancels the device's queued reads of the same registers;
// the command without a packet cancels nothing.
TEST_F(Commands, ReadFailuresCancelTheDevicesMatchingRequests)
{
    effectOf("MODBUS >17:{[04 00 6F 00 03];60000;0;\"-A\";\"\";*}");
    effectOf("MODBUS >18:{[04 00 6F 00 03];60000;0;\"-B\";\"\";*}");
    effectOf("!READ_FAIL!@17");
    EXPECT_EQ(m_o.connection->requestQueue().size(), 2u);
    effectOf("!READ_FAIL!@17|04006F0003");
    ASSERT_EQ(m_o.connection->requestQueue().size(), 1u);
    EXPECT_EQ(m_o.connection->requestQueue().front().tag, "-B");
    EXPECT_NE(logText().find("Cancel reading Modbus registers."), std::string::npos);
}

TEST_F(Commands, PostingBuildersNameTheDeviceByItsAddress)
{
    ZelConnection& c = *m_o.connection;
    const std::int32_t id = c.endpointIdByAddress(17);
    const std::int32_t gone = id + 1000;
    // Posted from the connection's own thread, so that none of them runs
    // before all are queued.
    ASSERT_TRUE(m_o.jobs->run(c, [&](ZelConnection& c) {
        c.postReadConfigs(id, 2063);
        c.postReadConfigs(gone, 2063);
        EXPECT_TRUE(c.postReadString(id, 11));
        EXPECT_FALSE(c.postReadString(gone, 11));
        EXPECT_TRUE(c.postReadMemory(id, 4096, 35));
        EXPECT_FALSE(c.postReadMemory(gone, 4096, 35));
        c.postReadLogPage(id, 7);
        c.postReadLogPage(gone, 7);
        c.postResetEndpoint(17, 0);
        c.postRemoveEndpoint(0);
        c.postRemoveEndpoint(9);
        c.postDisconnect();
        c.postConnect();
    }));
    // The second round runs what the replies posted meanwhile.
    ASSERT_TRUE(run(m_o, {}));
    ASSERT_TRUE(run(m_o, {}));

    Strings commands;
    for (const std::string& call : calls("command ")) {
        if (call != "command JOB")
            commands.push_back(call.substr(8));
    }
    // The configuration read goes behind the commands, also those posted
    // while it waited, and the strings loader's read behind both (they find
    // no transport).
    const Strings expected = {"ADD_EP@17", "LOAD", "?MEM@17(4096,35)", "?LOG@17#7", "RESET_EP@17#0", "DEL_EP@9",
                              "DISCONNECT", "CONNECT",
                              // the device has no log page 7
                              "!READ_FAIL!@17|031F470009", "?CONFIGS@17#2063", "?STR@17#11"};
    EXPECT_EQ(commands, expected);
    // After a disconnect there is no transport to rebuild.
    EXPECT_EQ(c.statusText(), L"Пусто");
    EXPECT_NE(logText().find("Failed to recreate connection"), std::string::npos);
}
