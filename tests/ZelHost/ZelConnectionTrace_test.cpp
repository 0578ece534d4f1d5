/*
 * Checks the traffic trace: the text that describeRequest and describeReply give for Modbus PDUs,
 * the names of register ranges, and how trafficLogName and trafficLogPath turn a link name into a
 * file path. The TraceLines fixture opens a real ZelTrafficLog in a temporary folder, attaches a
 * ZelConnectionTrace to it, and reads back every file there. Each test therefore compares the
 * exact bytes written, with the same time stamp on every line.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ConnectionTestSupport.h"
#include "TestClock.h"
#include "ZelHost/ZelConnectionTrace.h"
#include "ZelHost/ZelTrafficLog.h"

namespace {

ByteCursor cursor(const Bytes& bytes)
{
    return ByteCursor(bytes.data(), bytes.size());
}

// One PDU and the text expected for it; an empty PDU gives empty text.
struct DescribeCase
{
    Bytes pdu;
    const char* text;
};

TEST(TrafficTrace, DescribesRequests)
{
    // Addresses in a known range get a name, for example 0x0AF5 = 2805 is the sixth from 2800, so
    // InCfg6. Others print in decimal, as 0x012C gives 300. A PDU shorter than five bytes gets
    // only the function name, as in the four-byte rHR case.
    const DescribeCase cases[] = {
        {{}, ""},
        {{0x04, 0x00, 0x6F, 0x00, 0x01}, "rAI(ST,1)"},
        {{0x04, 0x01, 0x2C, 0x00, 0x01}, "rAI(300,1)"},
        {{0x03, 0x0A, 0xF5, 0x00, 0x05}, "rHR(InCfg6,5)"},
        {{0x03, 0x13, 0x8B, 0x00, 0x10}, "rHR(Str3,16)"},
        {{0x03, 0x40, 0x10, 0x00, 0x08}, "rHR(Mem #1010,8)"},
        {{0x03, 0x07, 0xD0, 0x00, 0x0E}, "rHR(Hdr,14)"},
        {{0x03, 0x0B, 0xB8, 0x00, 0x08}, "rHR(AlgCfg1,8)"},
        {{0x03, 0x0C, 0x07, 0x00, 0x08}, "rHR(AlgCfg80,8)"},
        {{0x03, 0x0C, 0x08, 0x00, 0x08}, "rHR(3080,8)"},
        {{0x03, 0x1F, 0x40, 0x00, 0x09}, "rHR(8000,9)"},
        {{0x03, 0x1F, 0x41, 0x00, 0x09}, "rHR(Log1,9)"},
        {{0x03, 0x20, 0xCF, 0x00, 0x09}, "rHR(Log399,9)"},
        {{0x03, 0x20, 0xD0, 0x00, 0x09}, "rHR(8400,9)"},
        {{0x03, 0x21, 0x98, 0x00, 0x09}, "rHR(Tel1,9)"},
        {{0x03, 0x01, 0xF5, 0x00, 0x01}, "rHR(UserCnt1,1)"},
        {{0x03, 0x15, 0x15, 0x00, 0x01}, "rHR(Str397,1)"},
        {{0x03, 0x15, 0x16, 0x00, 0x01}, "rHR(5398,1)"},
        {{0x03, 0xAF, 0xFF, 0x00, 0x01}, "rHR(Mem #7FFF,1)"},
        {{0x03, 0xB0, 0x00, 0x00, 0x01}, "rHR(45056,1)"},
        {{0x01, 0x00, 0x10, 0x00, 0x14}, "rCoils(16,20)"},
        {{0x02, 0x00, 0x00, 0x00, 0x08}, "rDI(0,8)"},
        {{0x03, 0x07, 0xD0, 0x00}, "rHR"},
        {{0x07}, "status"},
        {{0x2B, 0x0E, 0x04, 0x00}, "transport"},
        {{0x63}, "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeRequest(cursor(c.pdu)), c.text) << c.text;
}

TEST(TrafficTrace, DescribesReplies)
{
    // An exception sets the function's high bit, so 0x83 with code 2 is rHR BadAddr; a code
    // outside the table gives Unknown, and a missing code gives nothing. Input values print in
    // decimal and holding values in four-digit hex. A reply whose byte count overruns its data
    // gets only the name.
    const DescribeCase cases[] = {
        {{}, ""},
        {{0x83, 0x02}, "rHR BadAddr"},
        {{0x90, 0x04}, "wHRs DeviceFail"},
        {{0x83, 0x09}, "rHR Unknown"},
        {{0x83}, ""},
        {{0x04, 0x04, 0x00, 0x0A, 0xFF, 0xFF}, "rAI {10,65535}"},
        {{0x03, 0x04, 0x12, 0xAB, 0x00, 0x01}, "rHR {12AB 0001}"},
        {{0x03, 0x00}, "rHR {}"},
        {{0x03, 0x04, 0x12}, "rHR"},
        {{0x02, 0x01, 0x05}, "rDI"},
        {{0x07, 0x55}, "status"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeReply(cursor(c.pdu)), c.text) << c.text;
}

TEST(TrafficTrace, NamesOutsideTheirTables)
{
    EXPECT_EQ(modbusFunctionName(0), "unknown");
    EXPECT_EQ(modbusExceptionName(9), "Unknown");
    EXPECT_EQ(inputRegisterName(202), "SimStates");
    EXPECT_EQ(holdingRegisterName(4800), "Reset");
    // The index counts from 1: 2839 − 2800 + 1 = 40, the last of 40; 2840 and 2799 fall outside
    // and give empty text.
    EXPECT_EQ(registerRangeName(2839, "InCfg", 2800, 40), "InCfg40");
    EXPECT_EQ(registerRangeName(2840, "InCfg", 2800, 40), "");
    EXPECT_EQ(registerRangeName(2799, "InCfg", 2800, 40), "");
}

TEST(TrafficLogName, KeepsTheFileInsideTheLogsFolder)
{
    // The device prefix is dropped, and separators, colons and spaces become underscores, so the
    // name stays one file inside the logs folder; dots and hyphens are kept.
    EXPECT_EQ(trafficLogName("COM3_19200"), "COM3_19200");
    EXPECT_EQ(trafficLogName("\\\\.\\COM10_9600"), "COM10_9600");
    EXPECT_EQ(trafficLogName("10.0.0.5_502"), "10.0.0.5_502");
    EXPECT_EQ(trafficLogName("..\\..\\evil_502"), ".._.._evil_502");
    EXPECT_EQ(trafficLogName("c:/x y:z_1"), "c__x_y_z_1");
    EXPECT_EQ(trafficLogName("host-a.local_502"), "host-a.local_502");
    // The path joins the folder and the two numbers, each padded to two digits, with the cleaned
    // name: 3 and 5 give 0305_.
    EXPECT_EQ(trafficLogPath("C:\\logs", 3, 5, "COM3_19200"), L"C:\\logs\\0305_COM3_19200");
}

// The trace written through a real log file.
class TraceLines : public ::testing::Test
{
protected:
    std::string written()
    {
        // The folder holds only the one log file, so this is everything the trace wrote.
        return readAllFiles(m_folder.path());
    }
    void SetUp() override
    {
        // The trace writes nothing until it is attached to the opened log.
        m_log.open(trafficLogPath(m_folder.narrow(), 10, 30, "trace"));
        m_trace.attach(&m_log);
    }

    TestClock m_clock;
    TempFolder m_folder;
    ZelTrafficLog m_log;
    ZelConnectionTrace m_trace;
};

TEST_F(TraceLines, WritesRequestReplyAndTimeoutLines)
{
    Bytes read{0x03, 0x07, 0xD0, 0x00, 0x02};
    Bytes reply{0x03, 0x04, 0x12, 0xAB, 0x00, 0x01};
    Bytes refused{0x83, 0x02};
    Bytes coil{0x05, 0x00, 0x02, 0xFF, 0x00};
    Bytes coilsReply{0x01, 0x01, 0x05};
    Bytes memory{0x03, 0x40, 0x10, 0x00, 0x08};
    m_trace.traceRequest(17, cursor(read));
    m_trace.traceReply(cursor(reply));
    m_trace.traceReply(cursor(refused));
    m_trace.traceRequest(3, cursor(coil));
    m_trace.traceReply(cursor(coilsReply));
    m_trace.traceRequest(3, cursor(memory));
    m_trace.traceTimeout(360);
    // Named requests show text alone. An exception, marked with !!, a function without argument
    // text such as wCoil, or a memory-range read adds the raw bytes in brackets. The timeout line
    // has no arrow.
    EXPECT_EQ(written(),
              "09:05:07.042  ==> 17: rHR(Hdr,2)\r\n"
              "09:05:07.042  <== rHR {12AB 0001}\r\n"
              "09:05:07.042  <== rHR BadAddr !! [83 02]\r\n"
              "09:05:07.042  ==> 3: wCoil [05 00 02 FF 00]\r\n"
              "09:05:07.042  <== rCoils [01 01 05]\r\n"
              "09:05:07.042  ==> 3: rHR(Mem #1010,8) [03 40 10 00 08]\r\n"
              "09:05:07.042 timed out 360ms\r\n");
}

TEST_F(TraceLines, WritesNothingWhenDetached)
{
    // Once detached, requests and timeouts are dropped and the file stays empty.
    m_trace.detach();
    Bytes read{0x03, 0x07, 0xD0, 0x00, 0x02};
    m_trace.traceRequest(17, cursor(read));
    m_trace.traceTimeout(5);
    EXPECT_EQ(written(), "");
}

TEST_F(TraceLines, MasksSimAndSecurityCodes)
{
    // A SIM block write: check word, length, then PIN "1234", PUK "12345678".
    Bytes simWrite{0x10, 0x10, 0x68, 0x00, 0x22, 0x44, 0xAB, 0xCD, 0x00, 0x40,
                   '1', '2', '3', '4', '1', '2', '3', '4', '5', '6', '7', '8', 0x32, 0x02};
    // 0x44 = 68 bytes, the 34 registers (0x0022) the header asks to write.
    simWrite[5] = 0x44; // byte count of the full block write
    m_trace.traceRequest(5, cursor(simWrite));
    // Reading the SIM block back: the first six registers are the codes.
    Bytes simRead{0x03, 0x10, 0x68, 0x00, 0x07};
    Bytes simReply{0x03, 0x0E, '1', '2', '3', '4', '1', '2', '3', '4', '5', '6', '7', '8', 0x00, 0x32};
    m_trace.traceRequest(5, cursor(simRead));
    m_trace.traceReply(cursor(simReply));
    // A plain register write into the security codes, and an input read.
    Bytes secWrite{0x06, 0x07, 0x09, 0x12, 0x34};
    m_trace.traceRequest(5, cursor(secWrite));
    Bytes secRead{0x03, 0x07, 0x08, 0x00, 0x03};
    Bytes secReply{0x03, 0x06, 0x01, 0x02, 0x03, 0x04, 0x00, 0x28};
    m_trace.traceRequest(5, cursor(secRead));
    m_trace.traceReply(cursor(secReply));
    // Other registers are shown as they are.
    Bytes genWrite{0x10, 0x08, 0x98, 0x00, 0x01, 0x02, 0x12, 0x34};
    m_trace.traceRequest(5, cursor(genWrite));

    std::string text = written();
    // '1' and '2' are 0x31 and 0x32, so neither the spaced byte dump nor the register form may
    // contain them.
    EXPECT_EQ(text.find("31 32"), std::string::npos) << text;
    EXPECT_EQ(text.find("3132"), std::string::npos) << text;
    EXPECT_NE(text.find("==> 5: wHRs [10 10 68 00 22 44 AB CD 00 40 ** ** ** ** ** ** ** ** ** ** ** ** 32 02]"),
              std::string::npos)
        << text;
    // The six code registers are masked, and the seventh, 0x0032, shows.
    EXPECT_NE(text.find("<== rHR {**** **** **** **** **** **** 0032}"), std::string::npos) << text;
    // A single-register write into the codes keeps its address but masks the value.
    EXPECT_NE(text.find("==> 5: wHR [06 07 09 ** **]"), std::string::npos) << text;
    EXPECT_NE(text.find("<== rHR {**** **** 0028}"), std::string::npos) << text;
    // Register 0x0898 lies outside the masked ranges, so its bytes print unchanged.
    EXPECT_NE(text.find("==> 5: wHRs [10 08 98 00 01 02 12 34]"), std::string::npos) << text;
}

} // namespace
