// The largest list the program keeps: 999 connections of 250 devices each.
// The window answers throughout its load, its first drawing on the main
// page, a change of one device and a redraw where nothing changed. It runs
// in a ctest entry of its own: it takes a minute or more.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "AnswerWatch.h"
#include "AppWindowFixture.h"
#include "ScratchFolder.h"
#include "StartupTestSupport.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpointBackend.h"

namespace {

constexpr int kConnections = 999;
constexpr int kDevicesEach = 250;
// The system takes a window that has not answered for 2 s for one that
// hangs.
constexpr long long kLongestGapMs = 2000;

std::string manyConnectionsWithManyDevices()
{
    std::string devices = "[1";
    for (int address = 2; address <= kDevicesEach; ++address)
        devices += ", " + std::to_string(address);
    devices += "]";
    std::string text;
    for (int i = 1; i <= kConnections; ++i)
        text += "[Peer" + std::to_string(i) + "]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = " +
                std::to_string(46000 + i) + "\nendpoints = " + devices + "\n";
    return text;
}

class ManyDevicesWindow : public apptest::AppWindowTest
{
protected:
    ManyDevicesWindow() { initDeviceModels(); }
    ~ManyDevicesWindow() override { removeAllConnections(); }

    bool loaded()
    {
        wchar_t title[128] = {};
        GetWindowTextW(window().hwnd(), title, 128);
        return std::wstring(title).find(L"загрузка") == std::wstring::npos;
    }
    // The rows of the devices table, its fixed ones aside.
    std::size_t deviceRows() const
    {
        const fakedom::Node* body = element(L"devs");
        if (!body)
            return 0;
        std::size_t rows = 0;
        for (const auto& child : body->children())
            rows += child->is(L"tr") ? 1 : 0;
        return rows < 2 ? 0 : rows - 2;
    }
    // The window's longest gap while work ran on its thread and the pings
    // sent meanwhile were answered.
    long long gapOf(AnswerWatch& watch, const std::function<void()>& work)
    {
        watch.lap();
        work();
        pumpUntil([] { return false; }, 300);
        return watch.lap();
    }

    ScratchFolder m_folder;
    std::wstring m_path = m_folder.file(L"zel.default.config");
};

TEST_F(ManyDevicesWindow, TheWindowAnswersThroughTheLoadTheDrawingAndEachRedraw)
{
    writeBytes(m_path, manyConnectionsWithManyDevices());
    const auto started = std::chrono::steady_clock::now();
    const auto secondsSince = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    };
    AnswerWatch watch(window().hwnd());

    window().loadConfigurationOrDefaults(m_path);
    ASSERT_TRUE(pumpUntil([&] { return loaded(); }, 150000));
    const double loadSeconds = secondsSince(started);
    const long long loadGapMs = watch.lap();
    ASSERT_GE(ZelConnection::all().size(), static_cast<std::size_t>(kConnections));

    // The first drawing goes on a share at a time, at the live refresh.
    std::size_t allDevices = 0;
    for (const auto& connection : ZelConnection::all())
        allDevices += connection->endpointIds().size();
    ASSERT_GE(allDevices, static_cast<std::size_t>(kConnections) * kDevicesEach);
    const auto drawingStarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return deviceRows() == allDevices; }, 150000)) << deviceRows();
    const double drawingSeconds = secondsSince(drawingStarted);
    const long long drawingGapMs = watch.lap();

    // One device of a connection in the middle read its header: its row
    // alone is written again.
    const auto connection = ZelConnection::all()[kConnections / 2];
    const std::int32_t changed = connection->endpointIds()[kDevicesEach / 2];
    {
        std::lock_guard<std::recursive_mutex> lock(connection->mutex());
        const auto device = connection->endpointById(changed);
        ASSERT_TRUE(device);
        device->m_header.setModelCode({'e', 0});
        device->m_header.setState(1);
        device->m_header.setName("Boiler room");
        device->markBlockRead(HdrBlock::kRegister);
    }
    const long long changeGapMs = gapOf(watch, [&] { window().refreshPage(); });
    const fakedom::Node* row = element((L"Dev" + std::to_wstring(changed)).c_str());
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->innerText().find(L"Boiler"), std::wstring::npos);

    // Nothing changed: the 2-second refresh and a redraw of the lists.
    const long long refreshGapMs = gapOf(watch, [&] { window().refreshPage(); });
    const long long redrawGapMs =
        gapOf(watch, [&] { SendMessageW(window().hwnd(), AppWindow::WM_REDRAW_LISTS, 0, 0); });
    EXPECT_EQ(deviceRows(), allDevices);

    std::printf("%d connections x %d devices: loaded in %.1f s, drawn in %.1f s; the window's longest gap: "
                "%lld ms in the load, %lld ms in the drawing, %lld ms at one device changed, %lld ms at a refresh, "
                "%lld ms at a redraw of the lists\n",
                kConnections, kDevicesEach, loadSeconds, drawingSeconds, loadGapMs, drawingGapMs, changeGapMs,
                refreshGapMs, redrawGapMs);
    EXPECT_LT(loadGapMs, kLongestGapMs);
    EXPECT_LT(drawingGapMs, kLongestGapMs);
    EXPECT_LT(changeGapMs, kLongestGapMs);
    EXPECT_LT(refreshGapMs, kLongestGapMs);
    // The main page has no list to draw: a redraw of the lists costs no
    // more than a refresh where nothing changed, whatever the machine.
    EXPECT_LE(redrawGapMs, refreshGapMs);
}

} // namespace
