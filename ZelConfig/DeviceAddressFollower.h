#pragma once
// Follows a device to the address this program has just given it. A device
// restarts after it took new Modbus or network settings, and after a reset to
// its factory connection settings; from then on it answers elsewhere, and an
// entry left at the old address would only be polled in vain. The follower
// runs on its connection's thread and watches the restarting commands there:
//
// - ">GEN": the device answers at the Modbus address of the general block
//   written, as its packet carries it;
// - "RESET_EP" modes 3 and 4: the device answers at the Modbus address of its
//   factory block, as the image held it before the reset;
// - ">TCP": the device answers at its new network address; the settings page
//   gives it an entry on the connection there and asks this connection, with
//   the leave command, to drop its own.
//
// Only a restart that went through moves an entry: a save whose packets were
// all accepted (its "RESET.Begin"), a reset that ended with "RESET.Done". The
// entry then moves in the connection's command order, right after the
// restarting command: the old address's queued requests end, "DEL_EP" and
// "ADD_EP" change the entry, "LOAD" reads the device's header there, and a
// marker comes back as the event of movedEvent for the user interface.
#include <cstdint>
#include <set>
#include <string>

#include "ZelHost/ZelConnectionWorker.h"

class DeviceAddressFollower : public ZelConnectionWorker
{
public:
    // Asks the connection to drop the device at address once its latest
    // ">TCP" restarted it; the device's entry elsewhere is newEndpointId.
    static std::string leaveCommand(std::uint8_t address, std::int32_t newEndpointId);
    // The event of a followed device: it answers at address, its old entry
    // was oldEndpointId, its new entry newEndpointId (0: the entry at address
    // on the connection that posted the event).
    static std::string movedEvent(std::uint8_t address, std::int32_t oldEndpointId, std::int32_t newEndpointId);
    static bool parseMovedEvent(const std::string& event, std::uint8_t& address, std::int32_t& oldEndpointId,
                                std::int32_t& newEndpointId);

    void onCommand(const std::string& text) override;
    void onEvent(const std::string& text) override;
    bool handleCommand(const std::string& text) override;

private:
    enum class Restart
    {
        None,
        ModbusSettings,  // ">GEN"
        NetworkSettings, // ">TCP"
        FactoryReset,    // "RESET_EP" restoring the factory connection settings
    };

    void noteRestart(const std::string& text);
    void followFactoryReset();
    void moveEntry(std::uint8_t from, std::uint8_t to);
    void leave(std::uint8_t address, std::int32_t newEndpointId);
    // Ends every queued request of the device at address.
    void endRequests(std::uint8_t address);

    // The restarting command being run, the device's address before it and
    // where the device will answer after it (0: not known).
    Restart m_restart = Restart::None;
    std::uint8_t m_address = 0;
    std::uint8_t m_target = 0;
    // Devices whose latest ">TCP" restarted them.
    std::set<std::uint8_t> m_networkMoved;
};
