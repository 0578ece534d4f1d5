#pragma once
// Pages as the program shows them for the fixture device, written out as
// HTML into the folder named by ZEL_SNAPSHOT_DIR (the build's page-snapshots
// folder), where tools/check-pages shows each one in a real browser beside
// the real style sheet and checks what a user would see. Without the folder
// there is nothing to write and the tests are skipped.
//
// The device host is set up as the program sets it up at start-up: its hooks
// give every connection its strings loader and every device its event-log
// collector, so the pages fill with the device's texts and log as they do in
// the program. A snapshot is taken only once what the page shows has arrived
// and what its timers draw is drawn.
// The computer's clock stands at the device's time, so that the pictures
// change only when the pages do.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "SettingsPageFixture.h"
#include "ZelConfig/DeviceHostHooks.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelHostFolders.h"
#include "qv4/core/Clock.h"
#include "support/dom/Snapshot.h"
#include "tools/simulator/DeviceFixture.h"

// The library's clocks with the computer's local time standing at the
// fixture device's clock: the times the program stamps itself (a rule's
// last trigger, "сегодня в ...") are the same in every run. Intervals run
// on the machine's counters. A base class of its own, so that it is in
// place before any connection thread reads the clocks and stays until the
// last has ended.
class PcClockAtTheDeviceTime : public qv4::IClockSource {
protected:
    PcClockAtTheDeviceTime() { qv4::setClockSource(this); }
    ~PcClockAtTheDeviceTime() override { qv4::setClockSource(nullptr); }

public:
    bool performanceCounter(std::uint64_t& counter, std::uint64_t& frequency) override
    {
        LARGE_INTEGER value;
        LARGE_INTEGER perSecond;
        if (!QueryPerformanceCounter(&value) || !QueryPerformanceFrequency(&perSecond))
            return false;
        counter = static_cast<std::uint64_t>(value.QuadPart);
        frequency = static_cast<std::uint64_t>(perSecond.QuadPart);
        return true;
    }
    std::uint32_t tickCount() override { return GetTickCount(); }
    qv4::LocalTime localTime() override
    {
        const auto& c = DeviceFixture::kClock;
        return {static_cast<std::uint16_t>(2000 + c[0]), c[1], c[2], c[3], c[4], c[5], 0};
    }
};

// The device host's hooks and cache folder for the life of the test. A base
// class of its own, so that they are in place before the fixture's line to
// the simulated devices makes its connection.
class DeviceHostAsAtStartUp {
protected:
    DeviceHostAsAtStartUp() : m_previousCacheFolder(deviceCacheFolder())
    {
        setDeviceCacheFolder(qv4::StringRef(m_cacheFolder.wide()));
        installDeviceHostHooks();
    }
    ~DeviceHostAsAtStartUp()
    {
        ZelConnection::setConnectionCreatedHandler(nullptr);
        ZelConnection::setEndpointCreatedHandler(nullptr);
        setDeviceCacheFolder(qv4::StringRef(m_previousCacheFolder));
    }

private:
    ScratchFolder m_cacheFolder;
    std::wstring m_previousCacheFolder;
};

class PageSnapshotTest : protected PcClockAtTheDeviceTime,
                         protected DeviceHostAsAtStartUp,
                         public SettingsPageTest {
protected:
    void SetUp() override
    {
        const wchar_t* folder = _wgetenv(L"ZEL_SNAPSHOT_DIR");
        if (folder == nullptr || *folder == 0)
            GTEST_SKIP() << "ZEL_SNAPSHOT_DIR names no folder";
        m_folder = folder;
        CreateDirectoryW(m_folder.c_str(), nullptr);
        m_line.showAsSerialLine("COM3", 19200);
    }

    // The fixture device with its strings read. Both its rules are active,
    // the urgent one among them, so that the rule states show their colours.
    void addDeviceWithActiveRules()
    {
        addDevice();
        EXPECT_TRUE(tickUntil([&] { return missingStrings().empty(); })) << "strings not read:" << missingStrings();
    }

    std::wstring dev() const { return std::to_wstring(m_endpointId); }

    std::string missingStrings() const
    {
        std::string missing;
        for (const DeviceFixture::DeviceString& s : DeviceFixture::strings()) {
            if (!device().hasString(s.id))
                missing += " " + std::to_string(s.id);
        }
        return missing;
    }

    bool hasClass(const wchar_t* name) const
    {
        for (const fakedom::Node* node : page()->elements()) {
            if ((L" " + node->className() + L" ").find(L" " + std::wstring(name) + L" ") != std::wstring::npos)
                return true;
        }
        return false;
    }

    // Ticks until the page shows an element of that class.
    void waitForClass(const wchar_t* name) { EXPECT_TRUE(tickUntil([&] { return hasClass(name); })) << name; }
    // Ticks until the element holds that text.
    void waitForText(const wchar_t* id, const std::wstring& part)
    {
        EXPECT_TRUE(tickUntil([&] { return text(id).find(part) != std::wstring::npos; })) << id << ": " << text(id);
    }

    // The fixture device's uptime, 1 day 2 hours and some minutes: they go
    // on while the test runs.
    void waitForUptime() { waitForText(L"inf_uptime", L"1д 2ч "); }

    // The main page as it settles: the connection answering, the device
    // listed with its alarm mark, the active device's uptime.
    void openMainPage()
    {
        ASSERT_TRUE(open(L"main.html"));
        waitForText(L"devs", DeviceFixture::kName);
        waitForClass(L"exclamation");
        waitForText((L"conn_state_" + std::to_wstring(m_line.connection()->id())).c_str(), L"Подключено");
        waitForUptime();
    }

    // The device view with its live inputs, rule states and event log, which
    // the view asks the device for.
    void openDeviceView(const std::wstring& query = {})
    {
        ASSERT_TRUE(open(L"log.html?dev=" + dev() + query));
        waitForClass(L"tmp");
        waitForClass(L"algst3");
        EXPECT_TRUE(tickUntil([&] {
            return element(L"log")->descendants(L"p").size() == DeviceFixture::logRecords().size();
        })) << text(L"log");
        waitForUptime();
    }

    // What the page's timers draw, as a user sees it a moment after the page
    // opened: the page's own refresh (the device's clock, the rules' states)
    // has run, and every live value cell holds its first value.
    void drawTimedValues()
    {
        if (element(L"rtc_time")) {
            EXPECT_TRUE(tickUntil([&] {
                RtcBlock clock;
                return device().clock(clock, nullptr);
            })) << "the device's clock was not read";
        }
        window().refreshPage();
        EXPECT_TRUE(!hasClass(L"expired") || tickUntil([&] { return !hasClass(L"expired"); }))
            << "a live value cell stays without a value";
    }

    void snapshot(const wchar_t* name, const std::vector<std::wstring>& userClicks = {})
    {
        ASSERT_TRUE(page());
        drawTimedValues();
        EXPECT_TRUE(fakedom::writeSnapshot(*page(), m_folder + L"\\" + name + L".html", userClicks)) << name;
    }

    std::wstring m_folder;
};
