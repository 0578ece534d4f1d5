#pragma once
// Opening connections by transport. Each returns what ZelConnection::create
// gives: a running connection to an equal peer, a new connection, or empty.
#include <cstdint>
#include <memory>
#include <string>

#include "ZelHost/ZelConnection.h"

std::shared_ptr<ZelConnection> makeTcpConnection(const std::string& host, std::int32_t port);
std::shared_ptr<ZelConnection> makeRtuConnection(const std::string& portName, std::int32_t baud);
// The emulator's connection, holding its one device at address 87.
std::shared_ptr<ZelConnection> makeEmulatorConnection();
