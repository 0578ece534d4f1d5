// The configuration's thread: a save that found the file in use by another
// program is tried again on its own, without the window asking again.
#include "ZelConfig/ConfigurationWorker.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ScratchFolder.h"
#include "StartupTestSupport.h"
#include "StoppedSave.h"
#include "ZelHost/TestClock.h"
#include "ZelHost/ZelConnectionFactory.h"
#include "qv4/core/Logger.h"

namespace {

constexpr UINT kLoaded = WM_APP + 1;
constexpr UINT kSavedAtClose = WM_APP + 2;

// Waits for a message the worker posts to the window.
bool posted(HWND window, UINT message)
{
    return waitFor([&] {
        MSG got;
        return PeekMessageW(&got, window, message, message, PM_REMOVE) != 0;
    });
}

TEST(ConfigurationWorker, ASaveThatFoundTheFileInUseIsTriedAgainUntilItLands)
{
    ScratchFolder folder;
    const std::wstring path = folder.file(L"zel.default.config");
    writeBytes(path, "[Peer1]\ntype = \"TCP\"\naddress = \"127.0.0.1\"\nport = 41141\n");
    qv4::appLogger.open(folder.file(L"app.log"));
    const auto log = [&] { return readBytes(folder.path() / "app.log"); };
    const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    {
        ConfigurationWorker worker(window, path, {kLoaded, kSavedAtClose}, 10);
        worker.load();
        ASSERT_TRUE(posted(window, kLoaded));
        ASSERT_TRUE(makeTcpConnection("127.0.0.1", 41142));

        TestClock clock;
        clock.setStepPerReadUs(50000);
        StoppedSave otherProgram(path);
        worker.save();
        EXPECT_TRUE(waitFor([&] { return log().find("did not end in time") != std::string::npos; }));
        EXPECT_EQ(readBytes(path).find("41142"), std::string::npos);
        otherProgram.goOn();
        EXPECT_TRUE(waitFor([&] { return readBytes(path).find("port = 41142") != std::string::npos; }))
            << readBytes(path);
    }
    DestroyWindow(window);
    removeAllConnections();
    qv4::appLogger.open(L"");
}

} // namespace
