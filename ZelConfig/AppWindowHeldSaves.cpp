// A save pressed on the settings page while a save there moves the device
// (to another Modbus address, line speed or network address) waits for that
// one: built now, it would go to where the device was. Once the moving save
// ended and its outcome was seen, and the page was filled again from the
// device where it answers, the form gets back what it held at the press and
// the save goes out from there. A moving save that failed ends a waiting save
// of the same button with it: its outcome is theirs.
#include "ZelConfig/AppWindow.h"

#include <algorithm>
#include <utility>

#include "qv4/core/Logger.h"

namespace {

// The outcome of the moving save stays on its status line this long before
// a save that waited replaces it.
constexpr std::int32_t kMoveOutcomeShownMs = 1500;
// A page not filled again by then (the device restarted, then was read at
// its new place, strings included) is left as it is: the save's own checks
// tell what is missing.
constexpr std::int32_t kRefillLimitMs = 60000;

qv4::NtHtmlElement formElement(const qv4::NtWebBrowser& browser, const wchar_t* form)
{
    return form ? browser.getElementById(form, 1) : qv4::NtHtmlElement();
}

} // namespace

void AppWindow::pressSave(const std::wstring& button)
{
    if (!isDeviceMoving(m_activeEndpointId)) {
        runSave(button);
        return;
    }
    const ApplyPlace place = currentApplyPlace();
    std::erase_if(m_heldSaves, [&](const HeldSave& held) { return held.place == place && held.button == button; });
    const qv4::NtHtmlElement form = formElement(m_ie, formOfButton(button));
    m_heldSaves.push_back({place, button, takeFormContents(form), {}});
    qv4::appLogger.startLine() << L"(endpoint:" << m_activeEndpointId << L") " << button
                               << L": waits for the save that moves the device" << std::endl;
    showWritePending(button);
}

void AppWindow::runSave(const std::wstring& button)
{
    static const std::pair<const wchar_t*, void (AppWindow::*)()> saves[] = {
        {L"btnApplyIdentifiers", &AppWindow::applyIdentifiers}, {L"btnApplyPins", &AppWindow::applyPins},
        {L"btnApplyOutputs", &AppWindow::applyOutputs},         {L"btnApplyEthernet", &AppWindow::applyEthernet},
        {L"btnApplySecurity", &AppWindow::applySecurity},       {L"btnApplySim", &AppWindow::applySim},
    };
    for (const auto& [id, save] : saves) {
        if (button == id) {
            (this->*save)();
            return;
        }
    }
}

bool AppWindow::isDeviceMoving(int32_t endpointId) const
{
    const std::list<ApplyRecord>& applies = m_applies.all();
    return std::any_of(applies.begin(), applies.end(), [endpointId](const ApplyRecord& apply) {
        return !apply.ended && apply.place.endpointId == endpointId && apply.placeBefore != apply.placeAfter;
    });
}

bool AppWindow::failedBefore(const HeldSave& held) const
{
    for (const ApplyRecord* apply : m_applies.at(held.place)) {
        if (apply->button == held.button && apply->ended && !apply->succeeded)
            return true;
    }
    return false;
}

void AppWindow::runHeldSaves()
{
    for (auto it = m_heldSaves.begin(); it != m_heldSaves.end();) {
        HeldSave& held = *it;
        if (isDeviceMoving(held.place.endpointId)) {
            ++it;
            continue;
        }
        if (!held.sinceMoveEnded.isRunning())
            held.sinceMoveEnded.start();
        if (failedBefore(held)) {
            qv4::appLogger.startLine() << L"(endpoint:" << held.place.endpointId << L") " << held.button
                                       << L": not sent, the save it waited for failed" << std::endl;
            it = m_heldSaves.erase(it);
            continue;
        }
        const qv4::NtHtmlElement form = formElement(m_ie, formOfButton(held.button));
        const std::int32_t waited = held.sinceMoveEnded.elapsedMs();
        if (!(held.place == currentApplyPlace()) || waited < kMoveOutcomeShownMs ||
            (!canTakeBack(form, held.contents) && waited < kRefillLimitMs)) {
            ++it;
            continue;
        }
        const HeldSave run = std::move(held);
        m_heldSaves.erase(it);
        m_ie.getElementById(run.button, 1).setDisabled(false);
        if (putFormContents(form, run.contents))
            runSave(run.button);
        else
            refuseUnreadWrite(run.button);
        return; // the save may have begun another move: the rest wait for the next pass
    }
}

void AppWindow::moveHeldSaves(int32_t oldEndpointId, int32_t newEndpointId)
{
    for (HeldSave& held : m_heldSaves) {
        if (held.place.endpointId == oldEndpointId)
            held.place.endpointId = newEndpointId;
    }
}

void AppWindow::dropHeldSaves(int32_t endpointId)
{
    std::erase_if(m_heldSaves, [endpointId](const HeldSave& held) { return held.place.endpointId == endpointId; });
}

void AppWindow::showHeldSaves()
{
    for (const HeldSave& held : m_heldSaves) {
        if (held.place == currentApplyPlace())
            showWritePending(held.button);
    }
}
