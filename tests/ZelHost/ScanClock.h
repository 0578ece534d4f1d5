// Clock rates for tests that scan a real peer: the scan visits 250 addresses
// and waits a reply time-out at every empty one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ZelHost/ZelConnection.h"

// The scan's progress text while it probes the address: it visits 21 to 30
// first, then 1 to 20, then 31 to 250.
inline std::string scanProgressAt(std::uint8_t address)
{
    const int position = address >= 21 && address <= 30 ? address - 21 : address <= 20 ? address + 9 : address - 1;
    return std::to_string(position * 100 / 250) + "%";
}

// A ClockDriver rate: real time until the scan runs and while it probes near
// the device (so that its replies arrive within their time-outs), fastRate
// milliseconds per real one elsewhere, where nobody answers.
inline std::function<int()> scanClockRate(ZelConnection& connection, std::uint8_t deviceAddress, int fastRate = 300)
{
    const std::string slowProgress = scanProgressAt(deviceAddress);
    return [&connection, slowProgress, fastRate] {
        OperationInfo operation = connection.operationInfo();
        return operation.name == "scan" && !operation.progress.empty() && operation.progress != slowProgress
                   ? fastRate
                   : 1;
    };
}
