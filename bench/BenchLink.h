#pragma once
#include <cstdint>
#include <memory>

#include "BenchJobWorker.h"
#include "ZelHost/ZelConnection.h"

// One device-host connection to the benchmark server on 127.0.0.1, with
// devices at Modbus addresses 1..deviceCount and a worker that runs the
// benchmark's jobs on the connection's thread.
struct BenchLink
{
    std::shared_ptr<ZelConnection> connection;
    std::shared_ptr<BenchJobWorker> worker;
};

// Empty connection when it could not be made.
BenchLink openBenchLink(int port, int deviceCount);

// Connection thread only: one read of 125 holding registers from address 0
// of the device, through the synchronous transaction path; true when the
// reply carries all of them.
bool readBlock(ZelConnection& connection, std::uint8_t address);

// Connection thread only: reads until `count` reads have succeeded; false
// when that takes longer than limitSeconds (the socket connects during the
// first reads) or the connection is stopping.
bool warmUp(ZelConnection& connection, std::uint8_t address, int count, double limitSeconds);
