// The serial port under the RTU transport, on the sim_serial line (the test
// holds the far end itself).
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>

#include "SerialTestLine.h"
#include "ZelHost/ModbusRtuConnection.h"
#include "ZelHost/SerialPort.h"

namespace {

using serialtest::Bytes;
using serialtest::LineEnd;

TEST(SerialPortName, GetsTheDevicePrefixOnce)
{
    EXPECT_EQ(win32::SerialPort::deviceName(L"COM12"), L"\\\\.\\COM12");
    EXPECT_EQ(win32::SerialPort::deviceName(L"\\\\.\\COM12"), L"\\\\.\\COM12");
}

TEST(SerialPort, AFailedOpenKeepsItsReason)
{
    win32::SerialPort port;
    EXPECT_FALSE(port.open(L"COM31", 19200));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.lastError(), win32::SerialPort::kErrorFileNotFound);
    // Something that exists but cannot be opened as a port (a folder) is
    // refused as a port held elsewhere would be.
    EXPECT_FALSE(port.open(L"\\\\.\\C:\\windows", 19200));
    EXPECT_EQ(port.lastError(), win32::SerialPort::kErrorAccessDenied);
    port.close();
    EXPECT_EQ(port.lastError(), 0u);
    std::uint8_t buffer[4];
    EXPECT_EQ(port.read(buffer, sizeof buffer), 0u);
    EXPECT_FALSE(port.write(buffer, sizeof buffer));
}

class SerialLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_programEnd = serialtest::programEnd("sim_serial");
        if (m_programEnd.empty())
            GTEST_SKIP() << "the sim_serial peer is not running";
        ASSERT_TRUE(m_far.isOpen());
    }

    std::string m_programEnd;
    LineEnd m_far{serialtest::kSimSerialFarEnd};
};

// Whatever a previous program left on the line, bytes cross it untouched:
// no flow control characters eaten, no NUL stripped.
TEST_F(SerialLine, CarriesEveryByteValueWhateverTheLineHeldBefore)
{
    // The driver's settings of the line, seen through another handle.
    const std::vector<bool> clean = {true, false, false, false, false, false, false, false, false};
    LineEnd before(m_programEnd);
    ASSERT_TRUE(before.setHostileSettings());
    ASSERT_NE(before.lineFlags(), clean);
    win32::SerialPort port;
    ASSERT_TRUE(port.open(std::wstring(m_programEnd.begin(), m_programEnd.end()), 19200));
    EXPECT_EQ(before.lineFlags(), clean);

    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);
    ASSERT_TRUE(port.write(all.data(), all.size()));
    EXPECT_EQ(m_far.read(all.size(), 3000), all);

    ASSERT_TRUE(m_far.write(all));
    Bytes got;
    for (int i = 0; i < 1000 && got.size() < all.size(); ++i) {
        std::uint8_t buffer[300];
        const std::size_t n = port.read(buffer, sizeof buffer);
        got.insert(got.end(), buffer, buffer + n);
        if (n == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(got, all);
}

TEST_F(SerialLine, AReceiveTakesOnlyWhatTheBufferCanHold)
{
    win32::ModbusRtuConnection backend(PeerDescriptor{"RTU", m_programEnd, 0, 19200});
    ASSERT_TRUE(backend.open());
    ASSERT_TRUE(backend.port().isOpen());
    EXPECT_FALSE(backend.receive(0)); // nothing waiting: back at once

    Bytes sent(300);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(m_far.write(sent));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let the whole block reach the driver

    ASSERT_TRUE(backend.receive(0));
    RxBuffer& rx = backend.rxBuffer();
    ASSERT_EQ(rx.length(), kRxBufferSize);
    EXPECT_EQ(Bytes(rx.data(), rx.data() + rx.length()), Bytes(sent.begin(), sent.begin() + kRxBufferSize));
    rx.clear();
    ASSERT_TRUE(backend.receive(0));
    EXPECT_EQ(Bytes(rx.data(), rx.data() + rx.length()), Bytes(sent.begin() + kRxBufferSize, sent.end()));
}

} // namespace
