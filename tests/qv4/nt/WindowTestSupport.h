#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qv4/nt/INtWindowComponent.h"
#include "qv4/nt/NtWindowComponentBackend.h"
#include "qv4/nt/wrap/NtWinClassInfo.h"

namespace qv4::test {

// What the components of a test saw, in order.
struct EventLog {
    std::vector<std::string> lines;
    void add(const std::string& line) { lines.push_back(line); }
};

std::string hex(UINT value);

// Messages the recorders write down: the application range and the control message.
bool isWatched(UINT message);

// A child component that records what it sees and may handle one message.
class Recorder : public NtWindowComponentBackend {
public:
    Recorder(std::string name, EventLog& log) : m_name(std::move(name)), m_log(log) {}
    ~Recorder() override { m_log.add(m_name + " destroyed"); }

    void previewMessage(NtWindowMessage& message) override;
    void handleMessage(NtWindowMessage& message) override;
    void onWindowAttached(NtWindow window) override;
    void onWindowDetached(NtWindow window) override;

    // Runs for every watched message handed to handleMessage.
    std::function<void(NtWindowMessage&)> onHandle;
    // Runs when the recorder is told its window went away.
    std::function<void()> onDetached;
    std::vector<HWND> attachedWindows;
    std::vector<HWND> detachedWindows;

private:
    std::string m_name;
    EventLog& m_log;
};

// An owner component (not a qv4 object) that records what it sees.
class OwnerRecorder : public INtWindowComponent {
public:
    OwnerRecorder(std::string name, EventLog& log) : m_name(std::move(name)), m_log(log) {}

    void previewMessage(NtWindowMessage& message) override;
    void handleMessage(NtWindowMessage& message) override;

    std::function<void(NtWindowMessage&)> onHandle;
    // Every message code the handler got, watched or not.
    std::vector<UINT> handled;
    std::vector<UINT> previewed;

private:
    std::string m_name;
    EventLog& m_log;
};

// The test window class, registered once.
NtWinClassInfo& testClass();
// A hidden top-level window of the test class with `owner`.
HWND makeTestWindow(INtWindowComponent* owner = nullptr);

// A window of a class of its own (not a qv4 class) that answers the control
// message with foreignControlAnswer and counts what reaches its procedure.
HWND makeForeignWindow();
extern LRESULT foreignControlAnswer;
extern std::vector<UINT> foreignReceived;

// Dispatches everything queued for this thread.
void drainMessages();

inline constexpr UINT kPing = WM_APP + 1;
inline constexpr UINT kOther = WM_APP + 2;

// Windows and components of one test; the windows are destroyed at its end,
// while the log and the owners still live.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    HWND window(INtWindowComponent* owner = nullptr) { return keep(makeTestWindow(owner)); }
    HWND foreign() { return keep(makeForeignWindow()); }
    HWND keep(HWND hwnd);
    SPtr<Recorder> recorder(const char* name) { return makeObject<Recorder>(name, log); }
    OwnerRecorder& owner(const char* name);

    EventLog log;

private:
    std::vector<std::unique_ptr<OwnerRecorder>> m_owners;
    std::vector<HWND> m_windows;
};

}  // namespace qv4::test
