// The device simulator as a Modbus TCP server for the load and scan rounds,
// in a wine process of its own so that its work does not share the device
// host's process.
//
//   bench_simserver ADDRESS...
//     Serves a full simulated device (every block, strings, event log) at
//     each address on a free port of 127.0.0.1, prints "port N", and serves
//     until stdin ends.
#include <cstdio>
#include <memory>

#include "BenchLine.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimBus.h"
#include "tools/simulator/SimTcpServer.h"

int main(int argc, char** argv)
{
    auto bus = std::make_shared<SimBus>();
    for (int i = 1; i < argc; ++i) {
        long address = parseCount(argv[i]);
        if (address == 0 || address > 250) {
            printError("usage: bench_simserver ADDRESS...", 0);
            return 2;
        }
        bus->addDevice(DeviceFixture::spec(static_cast<std::uint8_t>(address)));
    }
    SimTcpServer server(bus);
    if (!server.start()) {
        printError("listen", 0);
        return 1;
    }
    std::printf("port %u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    while (waitForGo()) {
    }
    server.stop();
    return 0;
}
