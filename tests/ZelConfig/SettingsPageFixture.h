#pragma once
// The settings page of a simulated device, shown in the main window on the
// stand-in browser: the device is added to a connection on the simulator,
// its blocks are read as the program reads them, and the page is opened by
// following its link.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppWindowFixture.h"
#include "CommandMarks.h"
#include "SimDeviceLine.h"
#include "ZelHost/ZelEndpoint.h"
#include "support/dom/Node.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimFaults.h"

class SettingsPageTest : public apptest::AppWindowTest {
protected:
    static constexpr std::uint8_t kAddress = DeviceFixture::kAddress;
    // Every configuration block but the header, which the load reads, and
    // the clock, which the settings page polls itself.
    static constexpr int kAllBlocks = 0x0FFE & ~0x40;

    SettingsPageTest()
    {
        m_line.connection()->addWorker(m_marks);
        tick();
    }

    // Adds the fixture device of that model, changed by edit, and waits
    // until its blocks are in the device image.
    void addDevice(std::uint8_t type = DeviceFixture::kType, std::uint8_t variant = DeviceFixture::kVariant,
                   const std::function<void(SimDeviceSpec&)>& edit = {})
    {
        SimDeviceSpec spec = DeviceFixture::spec(kAddress, type, variant);
        if (edit)
            edit(spec);
        m_line.bus().addDevice(spec);
        const auto& connection = m_line.connection();
        connection->postAddEndpoint(kAddress);
        ASSERT_TRUE(SimDeviceLine::waitFor([&] { return (m_endpointId = connection->endpointIdByAddress(kAddress)) != 0; }));
        connection->postLoad();
        ASSERT_TRUE(tickUntil([&] { return device().header().isValid(); }));
        connection->postReadConfigs(m_endpointId, kAllBlocks);
        ASSERT_TRUE(tickUntil([&] { return device().generalConfig().isLoaded() && device().isApproximationLoaded(); }));
    }

    ZelEndpoint device() const { return ZelEndpoint(m_endpointId); }

    // Follows the device's settings link and lets the page's own reads arrive.
    void openSettings()
    {
        ASSERT_TRUE(open(L"edit_device.html?dev=" + std::to_wstring(m_endpointId)));
        settle();
    }

    // Handles the events that arrived meanwhile.
    void settle() { tickUntil([] { return false; }, 100); }
    // Waits until the connection has run every command posted so far.
    bool drainCommands()
    {
        const std::string mark = CommandMarks::post(*m_line.connection());
        return tickUntil([&] { return m_marks->last() == mark; });
    }

    // Follows the page's button: its onclick runs the command word given
    // to runCommand('...').
    bool press(const wchar_t* buttonId)
    {
        const fakedom::Node* button = element(buttonId);
        if (button == nullptr)
            return false;
        const std::wstring onclick = button->attribute(L"onclick").value_or(L"");
        const size_t open = onclick.find(L"runCommand('");
        if (open == std::wstring::npos)
            return false;
        const size_t begin = open + 12;
        const std::wstring word = onclick.substr(begin, onclick.find(L'\'', begin) - begin);
        follow(pageUrl(L"@" + word));
        return true;
    }

    // The simulated device's block at its first register.
    std::vector<std::uint8_t> simBlock(std::uint16_t firstRegister)
    {
        std::vector<std::uint8_t> bytes;
        m_line.bus().withDevice(kAddress, [&](SimDevice& d) { bytes = d.block(firstRegister); });
        return bytes;
    }

    // Waits until the device took the string commit of an apply, then
    // until the apply's status ended.
    bool waitForCommit(std::uint16_t value)
    {
        std::uint16_t commit = 0;
        const bool done = tickUntil([&] {
            m_line.bus().withDevice(kAddress, [&](SimDevice& d) { commit = d.stringCommit(); });
            return commit == value;
        });
        return tickUntil([&] { return AppWindowTestAccess::pendingWriteButton(window()).empty(); }) && done;
    }

    std::wstring text(const wchar_t* id) const { return element(id) ? element(id)->innerText() : L"<missing>"; }

    // The device refuses, with that exception code, the writes that begin at
    // that register.
    void refuseWritesTo(int firstRegister, std::uint8_t code)
    {
        SimFaults faults;
        faults.exceptionCode = code;
        faults.exceptionFunction = 0x10;
        faults.onlyRegister = firstRegister;
        m_line.bus().setFaults(kAddress, faults);
    }

    // Waits until the field of device string id is filled: the string is
    // asked for now rather than in the strings loader's turn.
    bool stringFieldFilled(int id)
    {
        m_line.connection()->postReadString(m_endpointId, id);
        const std::wstring field = L"strf_" + std::to_wstring(id);
        return tickUntil([&] {
            window().refreshLiveValues();
            return element(field.c_str()) && !element(field.c_str())->hasAttribute(L"readonly");
        });
    }
    // Types into the field of device string id once it is filled.
    void typeString(int id, const std::wstring& text)
    {
        ASSERT_TRUE(stringFieldFilled(id)) << id;
        element((L"strf_" + std::to_wstring(id)).c_str())->setValue(text);
    }

    SimDeviceLine m_line;
    std::shared_ptr<CommandMarks> m_marks = std::make_shared<CommandMarks>();
    std::int32_t m_endpointId = 0;
};
