#pragma once
// Follows a device to the address this program has just given it. A device
// restarts after it took new Modbus or network settings, and after a reset to
// its factory connection settings; from then on it answers elsewhere, and an
// entry left at the old address would only be polled in vain. The follower
// runs on its connection's thread and watches the restarting commands there:
//
// - ">GEN": once the device accepted every packet (the restart begins), it
//   will answer at the Modbus address of the general block that the command
//   writes (taken from its packet: a later save may have changed the device
//   image already); so it does when the last packet's answer was lost and
//   the write step found it there ("!WRITE_MOVED!");
// - "RESET_EP" modes 3 and 4: once the console command was typed, the device
//   will answer at the Modbus address of its factory block, as the image
//   holds it when the reset command starts (the reset page has it read just
//   before); when the image does not hold it, the device's requests end at
//   the end of the reset and the user interface hears that it is lost;
// - ">TCP" and ">SERVERS": once the device accepted them, the user interface
//   hears that it took them (and gives it an entry at its network address);
//   over TCP a device given another IP address or port leaves this
//   connection's list at once. A lost answer is followed as for ">GEN".
//
// The entry moves at once, while the device still restarts: the configuration
// saved from then on, also as the window closes mid-restart, lists the device
// where it will answer. A restart cut short changes nothing in that; a device
// that never took the settings keeps its entry, and so does one whose entry
// the user removed meanwhile: nothing brings it back. Once the restart is
// over, "LOAD" reads the header at the new address.
//
// A restart that gives a device on a serial line another speed than the
// line's is told to the user interface too: the device will not answer on
// that line until its speed is changed. A reset to such a speed moves the
// entry only once the reset found the device answering at that speed.
#include <cstdint>
#include <string>

#include "ZelHost/ZelConnectionWorker.h"

// What the follower tells the user interface, as an event of the connection.
struct FollowerEvent
{
    enum Kind
    {
        None,
        Moved,   // the device answers at address; its old entry was oldEndpointId, its new one newEndpointId
        Lost,    // the device at address went back to factory settings that were never read
        Network, // the device at address took the network block (block 2400) or the servers block (4000)
        Speed,   // the device at address will answer at speed bit/s, which is not its line's
    };
    Kind kind = None;
    std::uint8_t address = 0;
    std::int32_t oldEndpointId = 0;
    std::int32_t newEndpointId = 0;
    std::uint16_t block = 0;
    std::uint32_t speed = 0;
};

class DeviceAddressFollower : public ZelConnectionWorker
{
public:
    static std::string movedEvent(std::uint8_t address, std::int32_t oldEndpointId, std::int32_t newEndpointId);
    static std::string lostEvent(std::uint8_t address);
    static std::string networkEvent(std::uint8_t address, std::uint16_t block);
    static std::string speedEvent(std::uint8_t address, std::uint32_t speed);
    // Kind None for any other event.
    static FollowerEvent parseEvent(const std::string& event);

    void onCommand(const std::string& text) override;
    void onEvent(const std::string& text) override;

private:
    enum class Restart
    {
        None,
        ModbusSettings,  // ">GEN"
        NetworkSettings, // ">TCP", ">SERVERS"
        FactoryReset,    // "RESET_EP" restoring the factory connection settings
    };

    void noteRestart(const std::string& text);
    void deviceTookSettings();
    // The device will answer at another speed than its serial line's.
    bool leavesLineSpeed() const;
    void moveEntry(std::uint8_t from, std::uint8_t to);
    void leaveConnection(std::uint8_t address);
    void reportLost(std::uint8_t address);
    // Tells the speed (bit/s) when it is not the serial line's.
    void reportSpeed(std::uint8_t address, std::int32_t speed);
    // Ends every queued request of the device at address.
    void endRequests(std::uint8_t address);

    // The restarting command being run, the device's address before it and,
    // when known (else 0), the Modbus address and line speed it will have
    // after it; the network block or servers block it writes, and whether
    // the device then leaves this connection.
    Restart m_restart = Restart::None;
    std::uint8_t m_address = 0;
    std::uint8_t m_target = 0;
    std::int32_t m_targetSpeed = 0;
    std::uint16_t m_networkBlock = 0;
    bool m_leaves = false;
};
