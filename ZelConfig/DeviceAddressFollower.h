#pragma once
// Follows a device to the address this program has just given it. A device
// restarts after it took new Modbus or network settings, and after a reset to
// its factory connection settings; from then on it answers elsewhere, and an
// entry left at the old address would only be polled in vain. The follower
// runs on its connection's thread and watches the restarting commands there:
//
// - ">GEN": the device answers at the Modbus address of the general block
//   that the command writes (taken from its packet: a later save may have
//   changed the device image already);
// - "RESET_EP" modes 3 and 4: the device answers at the Modbus address of its
//   factory block, as the image holds it when the reset command starts (the
//   reset page has it read just before); when the image does not hold it,
//   the device's requests end and the user interface hears that it is lost;
// - ">TCP" and ">SERVERS": the device answers at its new network address
//   (the server mode decides whether it answers there at all); the settings
//   page gives it an entry on the connection there and then asks this
//   connection, with the leave command, whether the device went: over TCP
//   its entry here ends, and when the writes failed the user interface hears
//   that the entry elsewhere is to go (it withdraws it there with the
//   withdraw command).
//
// Only a restart that went through moves an entry: a save whose packets were
// all accepted (its "RESET.Begin"), a reset that ended with "RESET.Done". The
// entry then moves in the connection's command order, right after the
// restarting command: the old address's queued requests end, "DEL_EP" and
// "ADD_EP" change the entry, "LOAD" reads the device's header there, and a
// marker comes back as the follower's event for the user interface.
#include <cstdint>
#include <set>
#include <string>

#include "ZelHost/ZelConnectionWorker.h"

// What the follower tells the user interface, as an event of the connection.
struct FollowerEvent
{
    enum Kind
    {
        None,
        Moved,  // the device answers at address; its old entry was oldEndpointId, its new one
                // newEndpointId (0: the entry at address on the connection of the event)
        Lost,   // the device at address went back to factory settings that were never read
        Stayed, // the device at address kept its network settings: newEndpointId, its entry
                // elsewhere, is not where it answers
        Withdrawn, // the entry at address is gone, as the withdraw command asked
    };
    Kind kind = None;
    std::uint8_t address = 0;
    std::int32_t oldEndpointId = 0;
    std::int32_t newEndpointId = 0;
};

class DeviceAddressFollower : public ZelConnectionWorker
{
public:
    // Asks the connection whether the device at address took its latest
    // network or servers save; the device's entry elsewhere is newEndpointId.
    static std::string leaveCommand(std::uint8_t address, std::int32_t newEndpointId);
    // Asks the connection to drop the entry at address and to say so.
    static std::string withdrawCommand(std::uint8_t address);
    static std::string movedEvent(std::uint8_t address, std::int32_t oldEndpointId, std::int32_t newEndpointId);
    static std::string lostEvent(std::uint8_t address);
    static std::string stayedEvent(std::uint8_t address, std::int32_t newEndpointId);
    static std::string withdrawnEvent(std::uint8_t address);
    // Kind None for any other event.
    static FollowerEvent parseEvent(const std::string& event);

    void onCommand(const std::string& text) override;
    void onEvent(const std::string& text) override;
    bool handleCommand(const std::string& text) override;

private:
    enum class Restart
    {
        None,
        ModbusSettings,  // ">GEN"
        NetworkSettings, // ">TCP", ">SERVERS"
        FactoryReset,    // "RESET_EP" restoring the factory connection settings
    };

    void noteRestart(const std::string& text);
    void followFactoryReset();
    void moveEntry(std::uint8_t from, std::uint8_t to);
    void leave(std::uint8_t address, std::int32_t newEndpointId);
    // Ends every queued request of the device at address.
    void endRequests(std::uint8_t address);
    // Posts event for the user interface once the commands queued in front
    // of it have run.
    void report(const std::string& event);

    // The restarting command being run, the device's address before it and
    // where the device will answer after it (0: not known).
    Restart m_restart = Restart::None;
    std::uint8_t m_address = 0;
    std::uint8_t m_target = 0;
    // Devices whose latest network or servers save restarted them.
    std::set<std::uint8_t> m_networkMoved;
};
