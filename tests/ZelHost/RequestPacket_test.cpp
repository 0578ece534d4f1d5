/*
 * Tests the text form of queued Modbus requests, ">address:{[PDU hex];period;repeats;"tag";"done
 * event";flag}" with flag A or *. It checks writing, parsing back, the lenient inputs the parser
 * accepts and the malformed ones it refuses. A seeded fuzz loop checks that whatever parses prints
 * to text that parses to the same entry. It also tests the queue rules for replacing entries, for
 * cancelling reads a device refused, for stretching periods after slow replies, and for expected
 * reply lengths.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ModbusTestBytes.h"
#include "ZelHost/RequestQueueEntry.h"

using modbustest::Bytes;
using modbustest::hexBytes;

namespace {

// Hands the parser a character cursor over the whole string, with no terminating zero.
bool parse(const std::string& text, RequestQueueEntry& entry)
{
    return entry.parse(qv4::TextCursor<char>(text.data(), text.data() + text.size()));
}

TEST(RequestText, WritesEveryField)
{
    RequestPacket poll = makeReadInputRegistersPacket(111, 3);
    poll.periodMs = 1700;
    // Start 111 is 00 6F and count 3 is 00 03 after function 04. Repeats 0 is written as 0, and
    // the flag is * when onlyWhenActive is false.
    EXPECT_EQ(poll.toText(17), ">17:{[04 00 6F 00 03];1700;0;\"\";\"\";*}");

    RequestPacket once = makeReadCoilsPacket(0x1234, 16);
    once.repeats = -1;
    once.tag = "-COILS";
    once.doneEvent = "+DONE@3";
    once.onlyWhenActive = true;
    // 0x1234 is written as 12 34 and a count of 16 as 00 10; A marks onlyWhenActive.
    EXPECT_EQ(once.toText(3), ">3:{[01 12 34 00 10];2000;-1;\"-COILS\";\"+DONE@3\";A}");
    EXPECT_EQ(makeReadDiscreteInputsPacket(1, 2).toText(1), ">1:{[02 00 01 00 02];2000;0;\"\";\"\";*}");
    // 2000 is 07 D0 and 14 is 00 0E.
    EXPECT_EQ(makeReadHoldingRegistersPacket(2000, 14).toText(250), ">250:{[03 07 D0 00 0E];2000;0;\"\";\"\";*}");
}

TEST(RequestText, ParsesWhatItWrites)
{
    RequestPacket packet = makeReadHoldingRegistersPacket(1, 3);
    packet.periodMs = 250;
    packet.repeats = 5;
    packet.tag = "-RTC";
    packet.doneEvent = "RTC.done";
    packet.onlyWhenActive = true;

    RequestQueueEntry entry;
    ASSERT_TRUE(parse(packet.toText(42), entry));
    EXPECT_EQ(entry.address, 42);
    EXPECT_EQ(entry.pdu, packet.pdu);
    EXPECT_EQ(entry.periodMs, 250);
    EXPECT_EQ(entry.repeats, 5);
    EXPECT_EQ(entry.tag, "-RTC");
    EXPECT_EQ(entry.doneEvent, "RTC.done");
    EXPECT_TRUE(entry.onlyWhenActive);
    // Writing the parsed entry with its own address reproduces the original text exactly.
    EXPECT_EQ(entry.toText(entry.address), packet.toText(42));
}

TEST(RequestText, ReadsTheLenientForms)
{
    struct Case
    {
        std::string text;
        std::string pdu;
        std::int32_t repeats;
        std::string tag;
        std::string doneEvent;
    } cases[] = {
        // repeats 0 means forever
        {">1:{[04 00 6F 00 03];1;0;\"\";\"\";*}", "04 00 6F 00 03", -1, "", ""},
        {">1:{[04 00 6F 00 03];1;+7;\"\";\"\";*}", "04 00 6F 00 03", 7, "", ""},
        // fields without quotes are taken as they stand
        {">1:{[04];1;1;-INPUTS;done;*}", "04", 1, "-INPUTS", "done"},
        // lower case, no blanks, blanks and control characters before bytes
        {">1:{[040a6f];1;1;\"\";\"\";*}", "04 0A 6F", 1, "", ""},
        {">1:{[ \t04  6F ];1;1;\"\";\"\";*}", "04 6F", 1, "", ""},
        // a window of one digit and another character gives the digit
        {">1:{[4 5];1;1;\"\";\"\";*}", "04 05", 1, "", ""},
        {">1:{[A];1;1;\"\";\"\";*}", "0A", 1, "", ""},
        {">1:{[0G];1;1;\"\";\"\";*}", "00", 1, "", ""},
        {">1:{[];1;1;\"\";\"\";*}", "", 1, "", ""},
        {">1:{[04];1;-2147483648;\"\";\"\";*}", "04", INT32_MIN, "", ""},
        // the tag keeps inner quotes; a field of one quote pair is empty
        {">1:{[04];1;1;\"a\"b\";\"\";*}", "04", 1, "a\"b", ""},
    };
    for (const Case& c : cases) {
        RequestQueueEntry entry;
        ASSERT_TRUE(parse(c.text, entry)) << c.text;
        // The PDU is compared as spaced hex text; an empty PDU gives "".
        EXPECT_EQ(modbustest::hexText(entry.pdu), c.pdu) << c.text;
        EXPECT_EQ(entry.repeats, c.repeats) << c.text;
        EXPECT_EQ(entry.tag, c.tag) << c.text;
        EXPECT_EQ(entry.doneEvent, c.doneEvent) << c.text;
    }
}

TEST(RequestText, RefusesMalformedTexts)
{
    const char* bad[] = {
        "",
        "17:{[04];1;1;\"\";\"\";*}",          // no '>'
        ">256:{[04];1;1;\"\";\"\";*}",        // address beyond 8 bits
        ">1{[04];1;1;\"\";\"\";*}",           // no ':'
        ">1:{[04;1;1;\"\";\"\";*}",           // no "];"
        ">1:{[X4];1;1;\"\";\"\";*}",          // a window must start with a digit
        ">1:{[04];-1;1;\"\";\"\";*}",         // the period is unsigned
        ">1:{[04];4294967296;1;\"\";\"\";*}", // beyond 32 bits
        ">1:{[04];1;2147483648;\"\";\"\";*}", // repeats beyond 32 bits
        ">1:{[04];1;;\"\";\"\";*}",           // no repeats digits
        ">1:{[04];1;1;\"\";\"\";*",           // no '}'
        ">1:{[04];1;1;\"\";\"\";*} ",         // '}' must be the last character
        ">1:{[04];1;1;\"\";\"\";a}",          // flag A or *
        ">1:{[04];1;1;\"\";\"\";AA}",
        ">1:{[04];1;1;\"\";\"\";}",
        ">1:{[04];1;1;\"\";*}",               // no done event
    };
    for (const char* text : bad) {
        RequestQueueEntry entry;
        // Each text is parsed into a fresh entry, so no case depends on what an earlier one left
        // behind.
        EXPECT_FALSE(parse(text, entry)) << text;
    }
    RequestQueueEntry entry;
    EXPECT_FALSE(parse(">1:{[04];1;1;\"a;\"\";*}", entry)); // a quote and one letter
}

TEST(RequestText, RandomAndMutatedTextsNeverCrash)
{
    // A fixed seed makes every run try the same 20000 texts.
    std::mt19937 random(20240530);
    const std::string seeds[] = {
        ">17:{[04 00 6F 00 03];1700;0;\"-INPUTS\";\"\";*}",
        ">3:{[01 12 34 00 10];2000;-1;\"-COILS\";\"+DONE@3\";A}",
    };
    // The mutation alphabet is built from the format's own characters, so edited texts often stay
    // close to parseable.
    const std::string alphabet = ">:{[]};\"-+ 0123456789ABCDEFaxA*\t";
    int parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = seeds[round % 2];
        // One to four edits, each an insert, an erase or a replacement at a random position. An
        // erase or a replacement is skipped when the position is the end of the text.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % (text.size() + 1);
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
            case 0:
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                break;
            case 1:
                if (at < text.size())
                    text.erase(at, 1);
                break;
            default:
                if (at < text.size())
                    text[at] = c;
                break;
            }
        }
        // Every tenth round the text is replaced by up to 39 random bytes, including zero and
        // values above 127.
        if (round % 10 == 0) {
            text.resize(random() % 40);
            for (char& c : text)
                c = static_cast<char>(random() % 256);
        }
        RequestQueueEntry entry;
        if (parse(text, entry)) {
            ++parsed;
            // What parses prints to a text that parses to the same entry.
            RequestQueueEntry again;
            ASSERT_TRUE(parse(entry.toText(entry.address), again)) << text;
            EXPECT_EQ(again.pdu, entry.pdu) << text;
            EXPECT_EQ(again.tag, entry.tag) << text;
            EXPECT_EQ(again.doneEvent, entry.doneEvent) << text;
            EXPECT_EQ(again.repeats, entry.repeats) << text;
        }
    }
    // More than 100 of the 20000 must parse, so the round-trip check is actually exercised.
    EXPECT_GT(parsed, 100);
}

TEST(RequestQueueRules, ReplacementIsPerDevice)
{
    // Only address, PDU, tag and done event are set; the rules below depend on just these.
    auto entry = [](std::uint8_t address, const std::string& pdu, const std::string& tag, const std::string& done) {
        RequestQueueEntry e;
        e.address = address;
        e.pdu = hexBytes(pdu);
        e.tag = tag;
        e.doneEvent = done;
        return e;
    };
    const RequestQueueEntry flags17 = entry(17, "04 00 0F 00 02", "-flags17", "");
    // Same device and same PDU: replaced, whatever the tag.
    EXPECT_TRUE(flags17.isReplacedBy(entry(17, "04 00 0F 00 02", "-other", "")));
    // The same PDU on another device with a different tag is kept.
    EXPECT_FALSE(flags17.isReplacedBy(entry(18, "04 00 0F 00 02", "-flags18", "")));
    // An equal non-empty tag replaces across devices and PDUs.
    EXPECT_TRUE(flags17.isReplacedBy(entry(18, "04 00 01 00 02", "-flags17", "")));
    // Same device but a different PDU and no tag: kept.
    EXPECT_FALSE(flags17.isReplacedBy(entry(17, "04 00 01 00 02", "", "")));
    // An equal non-empty done event replaces across devices; empty done events do not match each
    // other.
    EXPECT_TRUE(entry(1, "04", "", "X").isReplacedBy(entry(2, "03", "", "X")));
    EXPECT_FALSE(entry(1, "04", "", "").isReplacedBy(entry(2, "03", "", "")));

    const Bytes refused = hexBytes("04 00 0F 00 02");
    // True when the address matches and the entry's PDU begins with all the refused bytes: a
    // longer entry PDU matches, a shorter one does not.
    EXPECT_TRUE(flags17.readsFrom(17, modbustest::range(refused)));
    EXPECT_FALSE(flags17.readsFrom(18, modbustest::range(refused)));
    EXPECT_TRUE(entry(17, "04 00 0F 00 02 99", "", "").readsFrom(17, modbustest::range(refused)));
    EXPECT_FALSE(entry(17, "04 00 0F 00", "", "").readsFrom(17, modbustest::range(refused)));
}

TEST(RequestQueueRules, SlowRepliesStretchThePeriod)
{
    struct Case
    {
        std::int32_t period, reply, expected;
    } cases[] = {
        {500, 900, 750},     {750, 900, 1125}, {1125, 900, 1125}, {1800, 2000, 2500},
        {2500, 2000, 2500},  {1000, 1000, 1500}, {1000, 1100, 1500}, {2000, 100, 2000},
        {INT32_MAX, INT32_MAX, INT32_MAX},
    };
    // The cases show a period at or below the reply time growing, one above it kept, and the
    // largest inputs staying at INT32_MAX.
    for (const Case& c : cases)
        EXPECT_EQ(adaptedPeriodMs(c.period, c.reply), c.expected) << c.period << " " << c.reply;
}

TEST(RequestQueueRules, ExpectedReplyLength)
{
    // Function, byte count and 3 registers of 2 bytes: 2 + 6 = 8. The next line gives 2 + 28 = 30.
    EXPECT_EQ(expectedReplyLength(modbustest::range(hexBytes("04 00 6F 00 03"))), 8);
    EXPECT_EQ(expectedReplyLength(modbustest::range(hexBytes("03 07 D0 00 0E"))), 30);
    // Nine coils need 2 data bytes, so 2 + 2 = 4.
    EXPECT_EQ(expectedReplyLength(modbustest::range(hexBytes("01 00 00 00 09"))), 4);
    EXPECT_EQ(expectedReplyLength(modbustest::range(hexBytes("07"))), 2);
    // A multiple-register write is answered with function, start and count: 1 + 2 + 2 = 5.
    EXPECT_EQ(expectedReplyLength(modbustest::range(hexBytes("10 00 01 00 01 02 00 00"))), 5);
}

} // namespace
