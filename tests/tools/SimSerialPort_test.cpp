// The simulator on a serial line: a Modbus RTU reply and the console of a
// restarting device, through a socat pty pair that wine sees as two COM
// ports (the sim_serial peer joins COM8 and COM9).
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "SimTestFrames.h"
#include "ZelHost/RxBuffer.h"
#include "support/Peers.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimSerialPort.h"

namespace {

constexpr wchar_t kSimulatorEnd[] = L"COM9";

// The test's end of the line, with reads that return at once.
class LineEnd
{
public:
    explicit LineEnd(const std::string& port)
    {
        const std::wstring name = L"\\\\.\\" + std::wstring(port.begin(), port.end());
        m_handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        SetCommTimeouts(m_handle, &timeouts);
        // A reply that reached the line after the program before closed it
        // must not pass for one to this test.
        PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    }
    ~LineEnd() { CloseHandle(m_handle); }

    bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    void write(const Bytes& bytes)
    {
        DWORD n = 0;
        WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    }
    // What arrives within ms milliseconds, or until done(text) holds.
    template <class Done>
    Bytes readUntil(int ms, Done done)
    {
        Bytes text;
        for (int waited = 0; waited < ms && !done(text); waited += 5) {
            std::uint8_t buffer[256];
            DWORD n = 0;
            if (ReadFile(m_handle, buffer, sizeof buffer, &n, nullptr) && n > 0)
                text.insert(text.end(), buffer, buffer + n);
            else
                Sleep(5);
        }
        return text;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

bool contains(const Bytes& text, const std::string& marker)
{
    return std::string(text.begin(), text.end()).find(marker) != std::string::npos;
}

TEST(SimSerialPort, AnswersOnTheLineAndTalksThroughTheConsole)
{
    const std::string clientEnd = testpeers::readyText("sim_serial");
    if (clientEnd.empty())
        GTEST_SKIP() << "the sim_serial peer is not running";
    auto bus = std::make_shared<SimBus>();
    bus->addDevice(DeviceFixture::spec());
    bus->setTiming(SimTiming{50, 2000});
    SimSerialPort simulator(bus);
    ASSERT_TRUE(simulator.start(kSimulatorEnd));
    LineEnd line(clientEnd);
    ASSERT_TRUE(line.isOpen());

    const Bytes expected = rtuReply(DeviceFixture::kAddress, readReplyPdu(DeviceFixture::blocks().at(2000)));
    line.write(rtuRequest(DeviceFixture::kAddress, readHoldingPdu(2000, 14)));
    EXPECT_EQ(line.readUntil(3000, [&](const Bytes& t) { return t.size() >= expected.size(); }), expected);

    ASSERT_TRUE(bus->restartDevice(DeviceFixture::kAddress));
    EXPECT_TRUE(contains(line.readUntil(3000, [](const Bytes& t) { return contains(t, "[[WAIT INPUT]]"); }),
                         "[[WAIT INPUT]]"));
    line.write({'R', 'C', 'O', 'N', 'N', '\n'});
    EXPECT_TRUE(contains(line.readUntil(3000, [](const Bytes& t) { return contains(t, "[[RUN]]"); }), "[[RUN]]"));
}

} // namespace
