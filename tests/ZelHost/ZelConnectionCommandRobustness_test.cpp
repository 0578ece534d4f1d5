// A bounded run of random and mutated command texts through the interpreter
// of a live connection: nothing crashes or hangs, and a well-formed command
// spoiled at its end falls through to the workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ConnectionFixture.h"

namespace {

// Remembers the last text offered to the workers' handlers.
class OfferRecorder : public ZelConnectionWorker
{
public:
    bool handleCommand(const std::string& text) override
    {
        m_last = text;
        ++m_count;
        return false;
    }
    std::size_t count() const { return m_count; }
    const std::string& last() const { return m_last; }

private:
    std::string m_last;
    std::size_t m_count = 0;
};

// Well-formed commands of every word (packets of whole bytes only).
const std::vector<std::string> kWellFormed = {
    "ADD_EP@9", "DEL_EP@9", "FETCH_LOG@5", "?CONFIGS@5#2063", "?CONFIGS@0#4095", "?LOG@5#1", "?MEM@5(16,40)",
    "?MEM@17(0,3)", "SETCOIL@5(702,1)", "?STR@5#11", ">HDR@5|1007D000020400010203", ">GEN@17", ">TCP@5",
    ">APPROX@5|10", ">SERVERS@5", ">SECURITY@17|00", ">SIM@5|1010680001020A0B", ">RTC@5|1000010004080102030405060505",
    ">STR@5|10138B000102AABB", "STRF++@5|101517000102002A", ">INPUTS@5|100AF0000204FFFF0001", "!READ_FAIL!@5|0400010001",
    "-LOG@5#2", ">ALGO@17|100BB800010200FF", "RESET_EP@5#0",
};

const std::vector<std::string> kOthers = {
    "MODBUS >5:{[04 00 6F 00 03];1700;0;\"-T1\";\"\";*}",
    "MODBUS NOW >17:{[01 02 BD 00 06];2000;2;\"-COILS\";\"done\";A}",
    "MODBUS >5:{[03 00 01 00 03];0;0;\"-RTC\";\"\";*}",
    "!USERTAG hello",
    "-T1",
    "-TELE@5#3",
    "!WRITE_OK!",
};

// Characters that cannot continue any command form.
const std::string kSpoilers = " xG!@#()|,;";

std::string mutate(std::string text, std::mt19937& random)
{
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % (n == 0 ? 1 : n)); };
    const int steps = 1 + static_cast<int>(random() % 3);
    for (int s = 0; s < steps; ++s) {
        const std::size_t at = pick(text.size() + 1);
        switch (random() % 8) {
        case 0: // any byte in place of one
            if (!text.empty())
                text[pick(text.size())] = static_cast<char>(random() & 0xFF);
            break;
        case 1: // a printable character inserted
            text.insert(at, 1, static_cast<char>(32 + random() % 95));
            break;
        case 2: // a character dropped
            if (!text.empty())
                text.erase(pick(text.size()), 1);
            break;
        case 3: // cut short
            text.resize(at);
            break;
        case 4: // a big number
            text.insert(at, std::to_string(random()));
            break;
        case 5: // a form character
            text.insert(at, 1, "@#|(),\"{}[];:>"[random() % 14]);
            break;
        case 6: // a piece repeated
            text.insert(at, text.substr(pick(text.size()), pick(12)));
            break;
        default: // a digit changed
            for (char& c : text) {
                if (c >= '0' && c <= '9' && random() % 4 == 0)
                    c = static_cast<char>('0' + random() % 10);
            }
            break;
        }
    }
    return text;
}

} // namespace

class CommandRobustness : public ConnectionFixture
{
protected:
    struct Bus
    {
        Opened opened;
        std::shared_ptr<OfferRecorder> offers;
    };

    // A connection with devices at 5 and 17 that answer every request.
    Bus openBus()
    {
        Bus bus;
        bus.opened = open("bus" + std::to_string(m_buses++));
        ZelConnection& c = *bus.opened.connection;
        c.setIdlePollPeriodMs(0);
        // Every request gets an answer, a refusal at least.
        bus.opened.backend->setResponder([](std::uint8_t unit, const Bytes& pdu) -> std::optional<Bytes> {
            if (std::optional<Bytes> reply = ScriptedBackend::defaultReply(unit, pdu))
                return reply;
            if (pdu.empty())
                return std::nullopt;
            return Bytes{static_cast<std::uint8_t>(pdu[0] | 0x80), 0x01};
        });
        addDevice(c, 5, true);
        addDevice(c, 17, true);
        bus.offers = std::make_shared<OfferRecorder>();
        c.addWorker(bus.offers);
        return bus;
    }

    int m_buses = 0;
};

TEST_F(CommandRobustness, RandomAndMutatedTextsNeverCrashAndSpoiledFormsFallThrough)
{
    // Only a hang guard: on a busy machine the run takes minutes.
    Watchdog watchdog(480000, "the command robustness run");
    m_clock.setStepPerReadUs(100);

    std::mt19937 random(20240611);
    std::vector<std::string> texts;
    std::vector<std::string> bases = kWellFormed;
    bases.insert(bases.end(), kOthers.begin(), kOthers.end());
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        if (random() % 4 == 0) {
            const std::size_t length = random() % 40;
            for (std::size_t k = 0; k < length; ++k)
                text += static_cast<char>(1 + random() % 255);
        } else {
            text = mutate(bases[random() % bases.size()], random);
        }
        // Texts that end the thread or drop the transport for good are no
        // malformed forms; the run keeps its bus.
        if (text == "EXIT" || text == "CONNECT" || text == "DISCONNECT" || text == "SCAN" || text == "LOAD")
            continue;
        texts.push_back(text);
    }

    // A save to an address without device rebuilds the transport, which this
    // test transport cannot: the run then goes on on a new bus.
    constexpr std::size_t kChunk = 100;
    Bus bus = openBus();
    ASSERT_TRUE(bus.opened.connection);
    std::size_t sent = 0;
    for (std::size_t first = 0; first < texts.size(); first += kChunk) {
        const std::size_t before = bus.opened.backend->requestCount();
        ASSERT_TRUE(bus.opened.jobs->run(*bus.opened.connection, [&](ZelConnection& c) {
            for (std::size_t i = first; i < std::min(first + kChunk, texts.size()); ++i)
                c.executeCommand(texts[i]);
        }, 120000));
        sent += bus.opened.backend->requestCount() - before;
        if (bus.opened.connection->peer().type.empty()) {
            bus = openBus();
            ASSERT_TRUE(bus.opened.connection);
        }
    }
    EXPECT_GT(sent, 100u);

    bus = openBus();
    std::vector<std::string> notFallingThrough;
    ASSERT_TRUE(bus.opened.jobs->run(*bus.opened.connection, [&](ZelConnection& c) {
        for (const std::string& command : kWellFormed) {
            for (char spoiler : kSpoilers) {
                const std::string spoiled = command + spoiler;
                const std::size_t before = bus.offers->count();
                c.executeCommand(spoiled);
                if (bus.offers->count() == before || bus.offers->last() != spoiled)
                    notFallingThrough.push_back(spoiled);
            }
        }
    }, 120000));
    EXPECT_TRUE(notFallingThrough.empty()) << notFallingThrough.front();
    EXPECT_TRUE(bus.opened.backend->requests().empty());

    // The connection still works.
    bus.opened.connection->postCommand("ADD_EP@42");
    ASSERT_TRUE(passCompleted(bus.opened));
    EXPECT_NE(bus.opened.connection->endpointIdByAddress(42), 0);
}
