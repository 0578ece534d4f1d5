#pragma once
#include <cstdint>

#include "ZelHost/ByteCursor.h"

// Classifiers of request and reply PDUs for the traffic trace.

// Exactly 5 bytes with the function code of the read.
bool isReadCoilsRequest(ByteCursor pdu);
bool isReadDiscreteInputsRequest(ByteCursor pdu);
bool isReadHoldingRegistersRequest(ByteCursor pdu);
bool isReadInputRegistersRequest(ByteCursor pdu);

// As the is...Request form; then address and quantity, big-endian.
bool parseReadCoilsRequest(ByteCursor pdu, std::uint16_t& address, std::uint16_t& quantity);
bool parseReadDiscreteInputsRequest(ByteCursor pdu, std::uint16_t& address, std::uint16_t& quantity);
bool parseReadHoldingRegistersRequest(ByteCursor pdu, std::uint16_t& address, std::uint16_t& quantity);
bool parseReadInputRegistersRequest(ByteCursor pdu, std::uint16_t& address, std::uint16_t& quantity);

// Not empty and the function code matches; the length is not tested.
bool isReadCoilsReply(ByteCursor pdu);
bool isReadDiscreteInputsReply(ByteCursor pdu);
// Even length of at least 2, the function code, and a byte count that covers
// the rest of the PDU.
bool isReadHoldingRegistersReply(ByteCursor pdu);
bool isReadInputRegistersReply(ByteCursor pdu);
