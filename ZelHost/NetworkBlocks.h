#pragma once
// The Ethernet unit's blocks: network settings and the built-in servers.
#include "ZelHost/ByteBlock.h"
#include "ZelHost/DeviceModel.h"

// Ethernet settings, holding registers from 2400.
class TcpBlock : public ByteBlock<TcpBlock, 26> {
public:
    static constexpr std::uint16_t kRegister = 2400;

    TcpBlock();

    MacAddress mac() const { return arrayAt<0, 6>(); }
    void setMac(const MacAddress& mac) { setArrayAt<0>(mac); }
    Ipv4Address ip() const { return arrayAt<6, 4>(); }
    void setIp(const Ipv4Address& ip) { setArrayAt<6>(ip); }
    std::uint16_t port() const { return le16<10>(); }
    void setPort(std::uint16_t port) { setLe16<10>(port); }
    Ipv4Address subnetMask() const { return arrayAt<12, 4>(); }
    void setSubnetMask(const Ipv4Address& mask) { setArrayAt<12>(mask); }
    Ipv4Address dns() const { return arrayAt<16, 4>(); }
    void setDns(const Ipv4Address& dns) { setArrayAt<16>(dns); }
    Ipv4Address gateway() const { return arrayAt<20, 4>(); }
    void setGateway(const Ipv4Address& gateway) { setArrayAt<20>(gateway); }

    // The device has a working Ethernet unit.
    bool isLoaded() const;
};

// Network servers, holding registers from 4000.
class SrvBlock : public ByteBlock<SrvBlock, 40> {
public:
    static constexpr std::uint16_t kRegister = 4000;

    enum Mode : std::uint8_t { kModeOff = 0, kModeHttp = 1, kModeSnmp = 2, kModeMqtt = 3 };
    static constexpr std::uint8_t kMaxMode = 7;
    // Bits of httpOptions(); the other bits pass through.
    static constexpr std::uint16_t kHttpSetOutputs = 1u << 8;
    static constexpr std::uint16_t kHttpHideUnusedInputs = 1u << 11;
    // Bits of snmpOptions(); the other bits pass through.
    static constexpr std::uint16_t kSnmpHideUnusedAlarms = 1u << 6;
    static constexpr std::uint16_t kSnmpWriteCoils = 1u << 12;

    SrvBlock();

    std::uint8_t mode() const { return u8<0>(); }
    void setMode(std::uint8_t mode) { setU8<0>(mode); }
    std::uint16_t httpPort() const { return le16<2>(); }
    void setHttpPort(std::uint16_t port) { setLe16<2>(port); }
    std::uint16_t httpOptions() const { return le16<4>(); }
    void setHttpOptions(std::uint16_t bits) { setLe16<4>(bits); }
    std::uint16_t snmpPort() const { return le16<14>(); }
    void setSnmpPort(std::uint16_t port) { setLe16<14>(port); }
    std::uint16_t snmpTrapPort() const { return le16<16>(); }
    void setSnmpTrapPort(std::uint16_t port) { setLe16<16>(port); }
    std::uint16_t snmpOptions() const { return le16<18>(); }
    void setSnmpOptions(std::uint16_t bits) { setLe16<18>(bits); }
    // Tenths of a second.
    std::uint8_t snmpAlarmDelay() const { return u8<21>(); }
    void setSnmpAlarmDelay(std::uint8_t tenths) { setU8<21>(tenths); }
    std::uint16_t mqttPort() const { return le16<22>(); }
    void setMqttPort(std::uint16_t port) { setLe16<22>(port); }
    std::uint8_t ntpPeriod() const { return u8<30>(); }
    void setNtpPeriod(std::uint8_t period) { setU8<30>(period); }
    // Quarter hours, signed (12 = +3:00).
    std::int8_t timeZone() const { return static_cast<std::int8_t>(u8<31>()); }
    void setTimeZone(std::int8_t quarterHours) { setU8<31>(static_cast<std::uint8_t>(quarterHours)); }
    std::uint16_t syslogPort() const { return le16<32>(); }
    void setSyslogPort(std::uint16_t port) { setLe16<32>(port); }

    bool isLoaded() const;
    // Models with an HTTP, SNMP or MQTT server whose settings live in this block.
    static bool appliesTo(const DeviceModel& model);
};

static_assert(sizeof(TcpBlock) == 26);
static_assert(sizeof(SrvBlock) == 40);
