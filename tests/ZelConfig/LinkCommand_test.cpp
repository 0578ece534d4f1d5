/*
 * Checks parseLinkCommand, which turns the text of an in-page link into a command kind with an
 * optional number, a coil and a malformed mark. The second argument selects the monitor's set,
 * which refuses every apply command but keeps clock sync and coil switching. The table cases fix
 * which words must end the text, which take trailing digits, and which fail on extra text.
 */
#include "ZelConfig/LinkCommand.h"

#include <gtest/gtest.h>

#include <string>

TEST(LinkCommand, MatchesTheWordsInTheirOrder)
{
    using L = LinkCommand;
    // applyAlgo, updateDevs and readbalance must end the text, while eraseConn, rtcSync, scan and
    // applyPins ignore what follows. A number is read from leading digits only, so eraseConn3x
    // gives 3, and a number too large drops hasNumber but keeps the kind. Coil commands need both
    // numbers and nothing after them: a trailing x, a missing coil or coil 70000 all give None.
    const struct {
        const wchar_t* text;
        L::Kind kind;
        bool hasNumber;
        unsigned number;
        unsigned coil;
    } cases[] = {
        {L"applyAlgo", L::ApplyAlgo, false, 0, 0},
        {L"applyAlgoX", L::None, false, 0, 0},
        {L"updateDevs", L::UpdateDevs, false, 0, 0},
        {L"updateDevsX", L::None, false, 0, 0},
        {L"eraseConn3x", L::EraseConn, true, 3, 0},
        {L"eraseConn", L::EraseConn, false, 0, 0},
        {L"eraseConn99999999999", L::EraseConn, false, 0, 0},
        {L"delConn2", L::DelConn, true, 2, 0},
        {L"rtcSync", L::RtcSync, false, 0, 0},
        {L"rtcSync7", L::RtcSync, true, 7, 0},
        {L"rtcSyncX", L::RtcSync, false, 0, 0},
        {L"rtcSync59x", L::RtcSync, true, 59, 0},
        {L"readselfnum", L::ReadSelfNum, false, 0, 0},
        {L"readbalance", L::ReadBalance, false, 0, 0},
        {L"readbalance2", L::None, false, 0, 0},
        {L"applyPinsX", L::ApplyPins, false, 0, 0},
        {L"applyOutputs", L::ApplyOutputs, false, 0, 0},
        {L"applyEthernet", L::ApplyEthernet, false, 0, 0},
        {L"applySecurity", L::ApplySecurity, false, 0, 0},
        {L"applyIdentifiers", L::ApplyIdentifiers, false, 0, 0},
        {L"applySim", L::ApplySim, false, 0, 0},
        {L"applyRConn", L::ApplyResetConnection, false, 0, 0},
        {L"applyRFact", L::ApplyResetFactory, false, 0, 0},
        {L"scanConn", L::Scan, false, 0, 0},
        {L"scan4", L::Scan, true, 4, 0},
        {L"cancel_5", L::Cancel, true, 5, 0},
        {L"COIL_ON_12:3", L::CoilOn, true, 12, 3},
        {L"COIL_OFF_12:0", L::CoilOff, true, 12, 0},
        {L"COIL_ON_12:3x", L::None, false, 0, 0},
        {L"COIL_ON_12", L::None, false, 0, 0},
        {L"COIL_ON_12:70000", L::None, false, 0, 0},
        {L"cleanAlgo", L::None, false, 0, 0},
    };
    for (const auto& c : cases) {
        const LinkCommand command = parseLinkCommand(c.text, false);
        EXPECT_EQ(command.kind, c.kind) << c.text;
        EXPECT_EQ(command.hasNumber, c.hasNumber) << c.text;
        if (c.hasNumber) {
            EXPECT_EQ(command.number, c.number) << c.text;
        }
        // coil is checked in every case, so it must stay 0 for all non-coil commands.
        EXPECT_EQ(command.coil, c.coil) << c.text;
    }
}

TEST(LinkCommand, AClockMinuteBeyond59IsMalformed)
{
    // Minutes above 59, including one too long to fit, keep the kind but set malformed and drop
    // the number, unlike eraseConn99999999999, which is only numberless.
    for (const wchar_t* text : {L"rtcSync60", L"rtcSync300", L"rtcSync99999999999"}) {
        const LinkCommand command = parseLinkCommand(text, false);
        EXPECT_EQ(command.kind, LinkCommand::RtcSync) << text;
        EXPECT_TRUE(command.malformed) << text;
        EXPECT_FALSE(command.hasNumber) << text;
    }
    // Absent or non-digit minutes are not malformed, and 0 and 59 bound the accepted range.
    for (const wchar_t* text : {L"rtcSync", L"rtcSyncX", L"rtcSync0", L"rtcSync59"})
        EXPECT_FALSE(parseLinkCommand(text, false).malformed) << text;
}

TEST(LinkCommand, TheMonitorKnowsNoApplyCommands)
{
    for (const wchar_t* text : {L"applyAlgo", L"applyPins", L"applyOutputs", L"applyEthernet", L"applySec",
                                L"applyIdentifiers", L"applySim", L"applyRConn", L"applyRFact"}) {
        // Parsed outside the monitor, the same texts are commands to run before the connect page;
        // scan1 is not.
        EXPECT_EQ(parseLinkCommand(text, true).kind, LinkCommand::None) << text;
        EXPECT_TRUE(parseLinkCommand(text, false).comesBeforeConnectPage()) << text;
    }
    EXPECT_EQ(parseLinkCommand(L"rtcSync3", true).kind, LinkCommand::RtcSync);
    EXPECT_EQ(parseLinkCommand(L"COIL_OFF_1:2", true).kind, LinkCommand::CoilOff);
    EXPECT_FALSE(parseLinkCommand(L"scan1", false).comesBeforeConnectPage());
}
