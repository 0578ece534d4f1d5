#pragma once
#include <memory>
#include <string>

#include "tools/simulator/SimBus.h"

// The simulator on a serial line: it opens a COM port (under wine one end
// of a socat pty pair whose other end the product opens), answers Modbus RTU
// requests and carries the devices' console, all on a thread of its own.
class SimSerialPort
{
public:
    explicit SimSerialPort(std::shared_ptr<SimBus> bus);
    ~SimSerialPort();
    SimSerialPort(const SimSerialPort&) = delete;
    SimSerialPort& operator=(const SimSerialPort&) = delete;

    // Opens the port ("COM5", or a name already in device form) and starts
    // serving; false when it cannot be opened.
    bool start(const std::wstring& portName, int baud = 19200);
    // Joins the thread and closes the port.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
