/*
 * Checks that parseDeviceEventText turns each device event token into a kind and, where the token
 * carries them, an address after @, an index after # and a failure code after !WRITE_FAIL!. Each
 * table row gives the text and the fields expected from it; rows expected to be Other have only
 * their kind checked.
 */
#include "ZelConfig/DeviceEventText.h"

#include <gtest/gtest.h>

TEST(DeviceEventText, ReadsEveryTokenAndItsNumbers)
{
    using E = DeviceEventText;
    // Per the rows below, these all give Other: an address of 256, trailing characters after the
    // number, a LOG with no index or an index of 70000, an INPUT with an index, a WRITE_OK with an
    // address, a lowercase token and unknown text. A fail code that is missing or unreadable comes
    // out as 254.
    const struct {
        const char* text;
        E::Kind kind;
        int address;
        int index;
        unsigned code;
    } cases[] = {
        {"SCANDONE3", E::ScanDone, 0, 0, 0},
        {"SCANDONE", E::ScanDone, 0, 0, 0},
        {"+HDR@17", E::Header, 17, 0, 0},
        {"+HDR@17x", E::Other, 0, 0, 0},
        {"+HDR@256", E::Other, 0, 0, 0},
        {"+CFG@1", E::ConfigBlock, 1, 0, 0},
        {"+TCP@2", E::ConfigBlock, 2, 0, 0},
        {"+SRV@3", E::ConfigBlock, 3, 0, 0},
        {"+HW@4", E::ConfigBlock, 4, 0, 0},
        {"+SIM@5", E::ConfigBlock, 5, 0, 0},
        {"+SECURITY@6", E::ConfigBlock, 6, 0, 0},
        {"+FACT@7", E::Factory, 7, 0, 0},
        {"+LOG@3#100", E::LogPage, 3, 100, 0},
        {"+LOG@3", E::Other, 0, 0, 0},
        {"+LOG@3#70000", E::Other, 0, 0, 0},
        {"+TELE@3#1", E::Telemetry, 3, 1, 0},
        {"+INPUT@17", E::InputConfig, 17, 0, 0},
        {"+INPUT@17#2", E::Other, 0, 0, 0},
        {"+ALGO@17#23", E::Algorithm, 17, 23, 0},
        {"+STR@17#-5", E::String, 17, -5, 0},
        {"+STR@17#+150", E::String, 17, 150, 0},
        {"+RTC@9", E::Clock, 9, 0, 0},
        {"!WRITE_OK!", E::WriteOk, 0, 0, 0},
        {"!WRITE_OK!@17", E::Other, 0, 0, 0},
        {"!WRITE_FAIL!3", E::WriteFail, 0, 0, 3},
        {"!WRITE_FAIL!", E::WriteFail, 0, 0, 254},
        {"!WRITE_FAIL!x", E::WriteFail, 0, 0, 254},
        {"+hdr@17", E::Other, 0, 0, 0},
        {"-INPUTS done", E::Other, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const DeviceEventText event = parseDeviceEventText(c.text);
        EXPECT_EQ(event.kind, c.kind) << c.text;
        // Numbers are compared only when the kind already matches and is not Other, so a wrong
        // kind gives one failure instead of several, and unrecognised text has no numbers to
        // check.
        if (event.kind == c.kind && c.kind != E::Other) {
            EXPECT_EQ(event.address, c.address) << c.text;
            EXPECT_EQ(event.index, c.index) << c.text;
            EXPECT_EQ(event.code, c.code) << c.text;
        }
    }
}
