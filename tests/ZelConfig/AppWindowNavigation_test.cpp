// Page links: commands cancelled, page URLs let through or refused.
#include "AppWindowFixture.h"
#include "SimDeviceLine.h"

using apptest::AppWindowTest;

namespace {

// Each page the tests open gets a stub in m_pages, so none is read from disk.
class AppWindowNavigationTest : public AppWindowTest {
protected:
    AppWindowNavigationTest()
    {
        // Only the page type matters in these tests, not page content.
        for (const wchar_t* file : {L"main.html", L"log.html", L"edit_device.html", L"edit_algo.html",
                                    L"connect.html", L"modal.html", L"other.html"})
            m_pages[file] = L"<div id=x></div>";
        tick();
    }
};

} // namespace

TEST_F(AppWindowNavigationTest, CommandLinksAreCancelledAndLogged)
{
    // Each command must be cancelled, so follow returns false for every one.
    for (const wchar_t* command : {L"@updateDevs", L"@eraseConn", L"@eraseConn77", L"@scan9", L"@scanConn",
                                   L"@cancel_9", L"@readselfnum", L"@COIL_ON_999:1", L"@applyPinsX"})
        EXPECT_FALSE(follow(pageUrl(L"main.html") + command)) << command;
    EXPECT_TRUE(logHas("Navigate to "));
    EXPECT_FALSE(logHas("Set coil"));  // no connection holds endpoint 999
}

TEST_F(AppWindowNavigationTest, UnknownCommandsAreTreatedAsPageUrls)
{
    // A name with extra characters is no command, so the link loads main.html as a page.
    EXPECT_TRUE(follow(pageUrl(L"main.html") + L"@updateDevsX"));
    EXPECT_TRUE(follow(pageUrl(L"main.html") + L"@COIL_ON_12:3x"));
    EXPECT_TRUE(follow(pageUrl(L"main.html") + L"@"));
    // A URL outside the program folder is refused and logged, even if it ends in a command-like
    // part.
    EXPECT_FALSE(follow(L"http://example.com/@cleanAlgo"));
    EXPECT_TRUE(logHas("Wrong URL: http://example.com/@cleanAlgo"));
}

TEST_F(AppWindowNavigationTest, DeleteAsksFirst)
{
    // The confirm dialog is answered no, so the delete is cancelled after one question with this
    // text.
    page()->confirmAnswer = false;
    EXPECT_FALSE(follow(pageUrl(L"main.html") + L"@delConn5"));
    EXPECT_EQ(page()->actions(L"confirm").size(), 1u);
    EXPECT_EQ(page()->actions(L"confirm")[0].value, L"Удалить соединение?");
}

TEST_F(AppWindowNavigationTest, ProgramFolderPagesAreAllowedExceptFromTheProgressPageOfARunningReset)
{
    // An upper-cased program folder is still accepted, so the folder check ignores case.
    std::wstring upper = g_exeDir;
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(towupper(c));
    EXPECT_TRUE(follow(upper + L"UI\\other.html"));
    EXPECT_FALSE(follow(L"file:///C:/elsewhere/main.html"));
    EXPECT_TRUE(logHas("Wrong URL: file:///C:/elsewhere/main.html"));

    // The progress page stays only while the active device has a connection.
    SimDeviceLine line;
    // An active device on a connection, for the progress page.
    window().setActiveDevice(static_cast<uint32_t>(line.addDevice(17)));
    ASSERT_TRUE(open(L"modal.html?op=rfact"));
    EXPECT_EQ(AppWindowTestAccess::pageId(window()), AppWindow::PageModal);
    const std::string before = logText();
    // This page link is refused, but unlike a foreign URL it logs no "Wrong URL". The search
    // starts after the log written before.
    EXPECT_FALSE(open(L"main.html"));
    EXPECT_EQ(logText().find("Wrong URL", before.size()), std::string::npos);
    // Page links with their own rule still go ahead.
    EXPECT_TRUE(open(L"modal.html?done"));
    // A progress page with no reset to run is left as any page.
    EXPECT_TRUE(open(L"main.html"));
}

TEST_F(AppWindowNavigationTest, RuleEditorLinkSetsRuleAndDeviceWithoutPolls)
{
    // A rule-editor link with dev=4 and alg=2 sets both values, and no setActiveDevice line is
    // logged.
    EXPECT_TRUE(open(L"edit_algo.html?dev=4&alg=2"));
    EXPECT_EQ(AppWindowTestAccess::editedAlgorithmIndex(window()), 2);
    EXPECT_EQ(AppWindowTestAccess::activeEndpointId(window()), 4);
    EXPECT_FALSE(logHas("setActiveDevice"));

    // "-1x" gives -1, "+3" gives 3, and "new" gives -1 while the device stays 4.
    EXPECT_TRUE(open(L"edit_algo.html?alg=-1x"));
    EXPECT_EQ(AppWindowTestAccess::editedAlgorithmIndex(window()), -1);
    EXPECT_TRUE(open(L"edit_algo.html?alg=+3"));
    EXPECT_EQ(AppWindowTestAccess::editedAlgorithmIndex(window()), 3);
    EXPECT_TRUE(open(L"edit_algo.html?new"));
    EXPECT_EQ(AppWindowTestAccess::editedAlgorithmIndex(window()), -1);
    EXPECT_EQ(AppWindowTestAccess::activeEndpointId(window()), 4);
}

TEST_F(AppWindowNavigationTest, DeviceLinksOfAGoneDeviceKeepTheCurrentOne)
{
    AppWindowTestAccess::activeEndpointId(window()) = 8;
    // A device page link with no dev asks for endpoint 0, which is invalid and logged.
    EXPECT_TRUE(open(L"log.html?tab=log"));
    EXPECT_TRUE(logHas("setActiveDevice(): invalid endpoint 0"));
    EXPECT_TRUE(open(L"edit_device.html?dev=123"));
    EXPECT_TRUE(logHas("setActiveDevice(): invalid endpoint 123"));
    // Both invalid ids left the active endpoint at 8.
    EXPECT_EQ(AppWindowTestAccess::activeEndpointId(window()), 8);
}

TEST_F(AppWindowNavigationTest, ConnectionPageQueries)
{
    // These connect.html queries go ahead on any host, including one outside the program folder.
    for (const wchar_t* query : {L"connect.html?editConn=2", L"connect.html?addEth", L"connect.html?addRtu"})
        EXPECT_TRUE(follow(L"http://x/" + std::wstring(query))) << query;
    // Any other connect.html query is refused.
    EXPECT_FALSE(follow(L"http://x/connect.html?other"));
}
