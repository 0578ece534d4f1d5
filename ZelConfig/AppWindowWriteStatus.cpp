// The status line of a settings write. Each apply keeps its own status, on
// the page of the device where it was made, until all that it queued has
// run: a result shows nowhere else, and a later apply hides no failure. Its
// outcome stays there, also for a page opened again, while it is true: until
// the next apply of the same button, or a change the user makes to the form
// it is about. A later apply of another form hides no failure.
#include <algorithm>
#include <string>

#include "ZelConfig/AppWindow.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"
#include "qv4/core/Format.h"
#include "qv4/core/Logger.h"

namespace {

const wchar_t* const kSavingText = L"Сохранение настроек ...";
const wchar_t* const kSavedText = L"Запись успешно произведена";
const wchar_t* const kConnectionClosedText = L"Запись прервана: соединение закрыто";
const wchar_t* const kRefusedFormText = L"Исправьте отмеченные поля";

enum class Outcome
{
    Pending,
    Succeeded,
    Failed,
};

std::wstring writeResultText(uint32_t code)
{
    switch (code) {
    case 0:
        return kSavedText;
    case 1:
        return L"Функция записи не поддерживается";
    case 2:
        return L"Адрес не поддерживается";
    case 3:
        return L"Неверные значения";
    case 4:
        return L"Отказ устройства";
    case 7:
        return L"Отказ приёма данных";
    case 8:
        return L"Ошибка памяти";
    default:
        return qv4::format(L"Ошибка записи (%1)", std::to_wstring(code));
    }
}

// The status line beside the button, styled by the outcome it tells, with
// the notice (HTML) after the text, which is one of the program's own and
// holds no markup. Its class is written whole, so that
// repeated outcomes leave nothing behind.
void showStatus(qv4::NtWebBrowser& browser, const std::wstring& buttonId, const std::wstring& text, Outcome outcome,
                const std::wstring& noticeHtml = {})
{
    const std::wstring statusId = buttonId + L"_status";
    if (noticeHtml.empty()) {
        browser.setInnerText(statusId, text);
    } else {
        browser.setInnerHtml(statusId, text + L". " + noticeHtml);
    }
    const wchar_t* const classes[] = {L"status", L"status status_ok", L"status status_fail"};
    browser.getElementById(statusId, 1).setClassName(classes[static_cast<int>(outcome)]);
}

bool isRunning(int32_t connectionId)
{
    const std::shared_ptr<ZelConnection> connection = ZelConnection::findById(connectionId);
    return connection && connection->runState() < ZelConnection::kStopping;
}

} // namespace

const wchar_t* AppWindow::formOfButton(const std::wstring& buttonId)
{
    static const std::pair<const wchar_t*, const wchar_t*> forms[] = {
        {L"btnApplyIdentifiers", L"tabIdent"}, {L"btnApplyPins", L"inputlist"}, {L"btnApplyOutputs", L"outputlist"},
        {L"btnApplyEthernet", L"tabEthernet"}, {L"btnApplySecurity", L"tabSec"}, {L"btnApplySim", L"tabSim"},
        {L"btnApplyAlgo", L"algoform"},
    };
    for (const auto& [button, form] : forms) {
        if (buttonId == button)
            return form;
    }
    return nullptr;
}

ApplyPlace AppWindow::currentApplyPlace() const
{
    return {m_pageId, m_activeEndpointId, m_pageId == PageEditAlgo ? m_editedAlgorithmIndex : -1};
}

void AppWindow::beginWrite(const qv4::StringRef& buttonId)
{
    const std::wstring id = buttonId.toWString();
    const std::shared_ptr<ZelConnection> connection = ZelEndpoint(m_activeEndpointId).connection();
    // Without its button on the page the apply has no status to show.
    const bool shown = static_cast<bool>(m_ie.getElementById(id, 1));
    m_applies.begin(currentApplyPlace(), shown ? id : std::wstring(), connection ? connection->id() : 0);
    if (shown)
        showWritePending(id);
}

void AppWindow::closeWrite(const std::shared_ptr<ZelConnection>& connection)
{
    if (connection)
        connection->postCommand(m_applies.addMarker(connection->id()));
}

void AppWindow::leavePageAfterWrite(const std::wstring& url)
{
    if (ApplyRecord* apply = m_applies.current())
        apply->nextPage = url;
}

void AppWindow::describeMove(const std::wstring& before, const std::wstring& after)
{
    if (ApplyRecord* apply = m_applies.current()) {
        apply->placeBefore = before;
        apply->placeAfter = after;
    }
}

bool AppWindow::isWritePending(const qv4::StringRef& buttonId) const
{
    const ApplyPlace place = currentApplyPlace();
    const std::wstring button = buttonId.toWString();
    const std::vector<const ApplyRecord*> applies = m_applies.at(place);
    return std::any_of(applies.begin(), applies.end(),
                       [&](const ApplyRecord* apply) { return !apply->ended && apply->button == button; });
}

void AppWindow::endWrite(int code)
{
    ApplyRecord* apply = m_applies.current();
    if (!apply || (code == 0 && !apply->markers.empty()))
        return;
    showWriteOutcome(*apply, code == 0, writeResultText(static_cast<uint32_t>(code)));
}

void AppWindow::failWrite(const qv4::StringRef& reason)
{
    if (ApplyRecord* apply = m_applies.current())
        showWriteOutcome(*apply, false, reason.toWString());
}

void AppWindow::onWriteResult(const std::shared_ptr<ZelConnection>& connection, int code)
{
    // Accepted packets only tell that the apply goes on; its marker ends it.
    if (code == 0 || !connection)
        return;
    ApplyRecord* apply = m_applies.receiving(connection->id());
    if (apply && !apply->ended)
        showWriteOutcome(*apply, false, writeResultText(static_cast<uint32_t>(code)));
}

// The answer to a write that moves the device was lost, and the device was
// looked for where it was and where the write puts it.
void AppWindow::onMovedWriteLookup(const std::shared_ptr<ZelConnection>& connection, MoveLookup found)
{
    ApplyRecord* apply = connection ? m_applies.receiving(connection->id()) : nullptr;
    if (!apply || apply->ended)
        return;
    const bool samePlace = apply->placeBefore == apply->placeAfter;
    switch (found) {
    case MoveLookup::Moved:
        // The write goes on, as accepted; its marker ends it.
        apply->foundMoved = !samePlace;
        return;
    case MoveLookup::Stayed:
        showWriteOutcome(*apply, false,
                         samePlace ? std::wstring(L"Устройство не приняло настройки")
                                   : L"Устройство не приняло настройки и отвечает, как прежде, " + apply->placeBefore);
        return;
    case MoveLookup::Silent:
        showWriteOutcome(*apply, false,
                         samePlace ? std::wstring(L"Устройство не отвечает после записи настроек")
                                   : qv4::format(L"Устройство не отвечает ни %1, ни %2", apply->placeBefore,
                                                 apply->placeAfter));
        return;
    }
}

void AppWindow::onWriteMarker(const std::shared_ptr<ZelConnection>& connection, const std::string& event)
{
    if (!connection)
        return;
    ApplyRecord* apply = m_applies.markerBack(connection->id(), event);
    if (!apply || !apply->markers.empty())
        return;
    showWriteOutcome(*apply, true,
                     apply->foundMoved ? qv4::format(L"%1: устройство отвечает %2", kSavedText, apply->placeAfter)
                                       : std::wstring(kSavedText));
}

void AppWindow::endStrandedWrites()
{
    for (ApplyRecord* apply : m_applies.stranded(isRunning)) {
        qv4::appLogger.startLine() << L"(endpoint:" << apply->place.endpointId << L") " << apply->button
                                   << L": the connection closed before the write ended" << std::endl;
        showWriteOutcome(*apply, false, kConnectionClosedText);
    }
}

void AppWindow::dropDeviceApplies(int32_t endpointId)
{
    m_applies.dropDevice(endpointId);
    dropHeldSaves(endpointId);
}

void AppWindow::showWriteStatuses()
{
    m_statusWatches.clear();
    for (const ApplyRecord* apply : m_applies.at(currentApplyPlace())) {
        if (apply->ended)
            showKeptResult(*apply);
        else
            showWritePending(apply->button);
    }
    showHeldSaves();
}

void AppWindow::refuseWrite(const qv4::StringRef& buttonId)
{
    refuseWrite(buttonId, kRefusedFormText);
}

// Nothing was written: the outcome of the apply before is no longer the
// button's last.
void AppWindow::refuseWrite(const qv4::StringRef& buttonId, const qv4::StringRef& reason)
{
    m_applies.forget(currentApplyPlace(), buttonId.toWString());
    showStatus(m_ie, buttonId.toWString(), reason.toWString(), Outcome::Failed);
    watchStatus(buttonId.toWString());
}

void AppWindow::showWritePending(const std::wstring& buttonId)
{
    m_statusWatches.erase(buttonId);
    m_ie.getElementById(buttonId, 1).setDisabled(true);
    showStatus(m_ie, buttonId, kSavingText, Outcome::Pending);
}

// Only the page where the apply was made shows its outcome, and only there
// does a success lead on to the next page.
void AppWindow::showWriteOutcome(ApplyRecord& apply, bool succeeded, const std::wstring& text)
{
    m_applies.end(apply, succeeded, text);
    if (apply.button.empty() || !(apply.place == currentApplyPlace()))
        return;
    if (!m_ie.getElementById(apply.button, 1))
        return;
    showKeptResult(apply);
    if (succeeded && !apply.nextPage.empty())
        m_ie.navigate(apply.nextPage, navNoHistory);
}

void AppWindow::showKeptResult(const ApplyRecord& apply)
{
    const qv4::NtHtmlElement button = m_ie.getElementById(apply.button, 1);
    if (!button)
        return;
    button.setDisabled(false);
    showStatus(m_ie, apply.button, apply.text, apply.succeeded ? Outcome::Succeeded : Outcome::Failed,
               apply.noticeHtml);
    watchStatus(apply.button);
}

void AppWindow::watchStatus(const std::wstring& buttonId)
{
    FormEditWatch& watch = m_statusWatches[buttonId] = FormEditWatch();
    if (const wchar_t* form = formOfButton(buttonId))
        watch.userChanged(m_ie.getElementById(form, 1));
}

void AppWindow::followWriteStatuses()
{
    std::vector<std::wstring> changed;
    for (auto& [button, watch] : m_statusWatches) {
        const wchar_t* form = formOfButton(button);
        if (form && watch.userChanged(m_ie.getElementById(form, 1)))
            changed.push_back(button);
    }
    for (const std::wstring& button : changed)
        clearStatus(button);
}

void AppWindow::clearStatus(const std::wstring& buttonId)
{
    m_statusWatches.erase(buttonId);
    m_applies.forget(currentApplyPlace(), buttonId);
    if (m_ie.getElementById(buttonId, 1))
        showStatus(m_ie, buttonId, std::wstring(), Outcome::Pending);
}
