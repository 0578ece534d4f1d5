#pragma once
// The tests' one way into AppWindow's private fields.
#include <string>

#include "ZelConfig/AppWindow.h"

class AppWindowTestAccess {
public:
    static AppWindow::PageId& pageId(AppWindow& window) { return window.m_pageId; }
    static bool& started(AppWindow& window) { return window.m_started; }
    static int32_t& activeEndpointId(AppWindow& window) { return window.m_activeEndpointId; }
    static int32_t& editedAlgorithmIndex(AppWindow& window) { return window.m_editedAlgorithmIndex; }
    static AlgCfgBlock& editedAlgorithm(AppWindow& window) { return window.m_editedAlgorithm; }
    static int32_t& connectionsDrawn(AppWindow& window) { return window.m_connectionsDrawn; }
    static int32_t& alarmCount(AppWindow& window) { return window.m_alarmCount; }
    static int32_t& connectKind(AppWindow& window) { return window.m_connectKind; }
    static int32_t& connectIndex(AppWindow& window) { return window.m_connectIndex; }
    static std::wstring& configPath(AppWindow& window) { return window.m_configPath; }
    // The configuration's thread has nothing asked for and nothing under way.
    static bool configurationIdle(AppWindow& window)
    {
        return !window.m_configuration || window.m_configuration->idle();
    }
    // The button of the first write still pending anywhere; empty when none.
    static std::wstring pendingWriteButton(AppWindow& window)
    {
        for (const ApplyRecord& apply : window.m_applies.all()) {
            if (!apply.ended && !apply.button.empty())
                return apply.button;
        }
        return std::wstring();
    }
    // The progress page's reset runs on that connection, as its start
    // marker, come back, tells.
    static void beginResetRun(AppWindow& window, int32_t connectionId)
    {
        window.m_resetRun.connectionId = connectionId;
        window.m_resetRun.started = true;
        window.m_resetRun.ended = false;
    }
    static qv4::PreciseTimer& stateTimer(AppWindow& window) { return window.m_stateTimer; }
    static qv4::PreciseTimer& liveTimer(AppWindow& window) { return window.m_liveTimer; }
};
