// The device simulator as a program of its own: full simulated devices
// (every block, strings, event log) for the benchmarks and for the
// demonstration that scripts/run starts.
//
//   ZelSimServer [--port N] ADDRESS...
//     Serves a device at each address over Modbus TCP on 127.0.0.1, at port
//     N or a free port, prints "port N", and serves until stdin ends.
//   ZelSimServer --com COMn ADDRESS...
//     The same devices over Modbus RTU on the COM port (the simulator's
//     default speed); prints "port COMn".
// A failure is one "error ..." line and a non-zero exit code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimBus.h"
#include "tools/simulator/SimMemoryLayout.h"
#include "tools/simulator/SimSerialPort.h"
#include "tools/simulator/SimTcpServer.h"

namespace {

int fail(const char* what)
{
    std::printf("error %s\n", what);
    std::fflush(stdout);
    return 1;
}

void printPort(const std::string& port)
{
    std::printf("port %s\n", port.c_str());
    std::fflush(stdout);
}

void serveUntilStdinEnds()
{
    char line[32];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
    }
}

// A decimal number from 1 to limit; 0 when the text is not one.
long parseNumber(const char* text, long limit)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 1 && value <= limit ? value : 0;
}

// The fixture device at the address, with the serial number it is served with.
SimDeviceSpec deviceAt(std::uint8_t address)
{
    SimDeviceSpec spec = DeviceFixture::spec(address);
    spec.serial = DeviceFixture::servedSerial(address);
    std::vector<std::uint8_t>& header = spec.blocks[SimReg::Header];
    for (int i = 0; i < 4; ++i) // header bytes 0-3: the serial, little-endian
        header[i] = static_cast<std::uint8_t>(spec.serial >> (8 * i));
    return spec;
}

int serveTcp(const std::shared_ptr<SimBus>& bus, std::uint16_t port)
{
    SimTcpServer server(bus);
    if (!server.start(port))
        return fail("listen");
    printPort(std::to_string(server.port()));
    serveUntilStdinEnds();
    server.stop();
    return 0;
}

int serveSerial(const std::shared_ptr<SimBus>& bus, const std::string& com)
{
    SimSerialPort port(bus);
    if (!port.start(std::wstring(com.begin(), com.end())))
        return fail("open");
    printPort(com);
    serveUntilStdinEnds();
    port.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char usage[] = "usage: ZelSimServer [--port N | --com COMn] ADDRESS...";
    int first = 1;
    std::string com;
    long port = 0;
    if (argc >= 3 && std::strcmp(argv[1], "--com") == 0) {
        com = argv[2];
        first = 3;
    } else if (argc >= 3 && std::strcmp(argv[1], "--port") == 0) {
        port = parseNumber(argv[2], 65535);
        if (port == 0)
            return fail(usage);
        first = 3;
    }
    auto bus = std::make_shared<SimBus>();
    for (int i = first; i < argc; ++i) {
        const long address = parseNumber(argv[i], 250);
        if (address == 0)
            return fail(usage);
        bus->addDevice(deviceAt(static_cast<std::uint8_t>(address)));
    }
    return com.empty() ? serveTcp(bus, static_cast<std::uint16_t>(port)) : serveSerial(bus, com);
}
