// The device simulator for the load, scan and idle rounds, in a wine
// process of its own so that its work does not share the device host's
// process.
//
//   bench_simserver ADDRESS...
//     Serves a full simulated device (every block, strings, event log) at
//     each address on a free port of 127.0.0.1, prints "port N", and serves
//     until stdin ends.
//   bench_simserver --com COMn ADDRESS...
//     The same devices over Modbus RTU on the COM port (the simulator's
//     default speed); prints "port COMn".
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "BenchLine.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimBus.h"
#include "tools/simulator/SimSerialPort.h"
#include "tools/simulator/SimTcpServer.h"

namespace {

int usage()
{
    printError("usage: bench_simserver [--com COMn] ADDRESS...", 0);
    return 2;
}

void serveUntilStdinEnds()
{
    while (waitForGo()) {
    }
}

int serveTcp(const std::shared_ptr<SimBus>& bus)
{
    SimTcpServer server(bus);
    if (!server.start()) {
        printError("listen", 0);
        return 1;
    }
    std::printf("port %u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    serveUntilStdinEnds();
    server.stop();
    return 0;
}

int serveSerial(const std::shared_ptr<SimBus>& bus, const std::string& com)
{
    SimSerialPort port(bus);
    if (!port.start(std::wstring(com.begin(), com.end()))) {
        printError("open", 0);
        return 1;
    }
    std::printf("port %s\n", com.c_str());
    std::fflush(stdout);
    serveUntilStdinEnds();
    port.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    std::string com;
    if (argc >= 3 && std::strcmp(argv[1], "--com") == 0) {
        com = argv[2];
        first = 3;
    }
    auto bus = std::make_shared<SimBus>();
    for (int i = first; i < argc; ++i) {
        long address = parseCount(argv[i]);
        if (address == 0 || address > 250)
            return usage();
        bus->addDevice(DeviceFixture::spec(static_cast<std::uint8_t>(address)));
    }
    return com.empty() ? serveTcp(bus) : serveSerial(bus, com);
}
