/*
 * Gives the Ethernet blocks their factory defaults, and the checks that tell whether a block read
 * from a device holds real settings.
 */
#include "ZelHost/NetworkBlocks.h"

namespace {

// Ports 0 and 65535 mark an unset or erased field.
bool isUsablePort(std::uint16_t port)
{
    return port >= 1 && port <= 65534;
}

bool isBroadcast(const Ipv4Address& ip)
{
    return ip == Ipv4Address{0xFF, 0xFF, 0xFF, 0xFF};
}

} // namespace

// MAC 0, 192.168.1.240, port 502, 255.255.255.0, DNS and gateway 192.168.1.1.
TcpBlock::TcpBlock()
    : ByteBlock({0, 0, 0, 0, 0, 0, 192, 168, 1, 240, 0xF6, 0x01, 255, 255, 255, 0,
                 192, 168, 1, 1, 192, 168, 1, 1, 0x02, 0x05})
{
}

bool TcpBlock::isLoaded() const
{
    return isUsablePort(port()) && !isBroadcast(ip()) && !isBroadcast(dns()) && !isBroadcast(gateway());
}

SrvBlock::SrvBlock()
{
    setMode(kModeHttp);
    setHttpPort(80);
    setHttpOptions(0x0070);
    setSnmpPort(161);
    setSnmpTrapPort(162);
    // 0x1040 sets kSnmpWriteCoils and kSnmpHideUnusedAlarms.
    setSnmpOptions(0x1040);
    setU8<20>(5);
    setSnmpAlarmDelay(10);
    setMqttPort(1883);
    setNtpPeriod(2);
    setTimeZone(12);
    setSyslogPort(514);
    setLe16<34>(0xFFFF);
    setLe32<36>(532);
}

bool SrvBlock::isLoaded() const
{
    // The HTTP port and the SNMP trap port are not checked here.
    return mode() <= kMaxMode && isUsablePort(snmpPort()) && isUsablePort(mqttPort()) &&
           isUsablePort(syslogPort());
}

bool SrvBlock::appliesTo(const DeviceModel& model)
{
    // A model with one of the three servers still gets no block if it has kHttpWithoutServerBlock.
    return model.hasAnyCapability(DeviceCapability::kHttpServer | DeviceCapability::kSnmpServer |
                                  DeviceCapability::kMqttServer) &&
           !model.hasCapability(DeviceCapability::kHttpWithoutServerBlock);
}
