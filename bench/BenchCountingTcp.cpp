/*
 * Counts every frame it is asked to send, including frames whose send fails.
 */
#include "BenchCountingTcp.h"

bool BenchCountingTcp::send(ByteCursor frame)
{
    ++m_sent;
    return win32::ModbusTcpConnection::send(frame);
}
