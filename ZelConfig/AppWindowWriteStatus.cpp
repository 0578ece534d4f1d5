// The status line of a settings write. Each apply keeps its own status, on
// the page of the device where it was made, until all that it queued has
// run: a result shows nowhere else, and a later apply hides no failure. Its
// outcome stays there, also for a page opened again, until the next apply
// of the same button.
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

ApplyPlace AppWindow::currentApplyPlace() const
{
    return {m_pageId, m_activeEndpointId, m_pageId == PageEditAlgo ? m_editedAlgorithmIndex : -1};
}

void AppWindow::beginWrite(const qv4::StringRef& buttonId)
{
    const std::wstring id = buttonId.toWString();
    if (!m_ie.getElementById(id, 1)) {
        m_pendingApplies.forgetCurrent();
        return;
    }
    const std::shared_ptr<ZelConnection> connection = ZelEndpoint(m_activeEndpointId).connection();
    m_applyResults.forget(currentApplyPlace(), id);
    m_pendingApplies.begin(currentApplyPlace(), id, connection ? connection->id() : 0);
    showWritePending(id);
}

void AppWindow::closeWrite(const std::shared_ptr<ZelConnection>& connection)
{
    if (!connection)
        return;
    // Also an apply without a status of its own gets its marker, so that its
    // results are not taken for those of a later apply.
    uint32_t marker = 0;
    connection->postCommand(m_writeMarkers.add(connection->id(), marker));
    if (PendingApply* apply = m_pendingApplies.current()) {
        apply->connectionId = connection->id();
        apply->markers.push_back(marker);
    }
}

void AppWindow::leavePageAfterWrite(const std::wstring& url)
{
    if (PendingApply* apply = m_pendingApplies.current())
        apply->nextPage = url;
}

bool AppWindow::isWritePending(const qv4::StringRef& buttonId) const
{
    return m_pendingApplies.isPending(currentApplyPlace(), buttonId.toWString());
}

void AppWindow::endWrite(int code)
{
    PendingApply* apply = m_pendingApplies.current();
    if (!apply || (code == 0 && !apply->markers.empty()))
        return;
    showWriteOutcome(m_pendingApplies.take(*apply), code == 0, writeResultText(static_cast<uint32_t>(code)));
}

void AppWindow::failWrite(const qv4::StringRef& reason)
{
    if (PendingApply* apply = m_pendingApplies.current())
        showWriteOutcome(m_pendingApplies.take(*apply), false, reason.toWString());
}

void AppWindow::onWriteResult(const std::shared_ptr<ZelConnection>& connection, int code)
{
    // Accepted packets only tell that the apply goes on; its marker ends it.
    if (code == 0 || !connection)
        return;
    PendingApply* apply = m_pendingApplies.findByMarker(m_writeMarkers.applyOfResult(connection->id()));
    if (apply)
        showWriteOutcome(m_pendingApplies.take(*apply), false, writeResultText(static_cast<uint32_t>(code)));
}

void AppWindow::onWriteMarker(const std::shared_ptr<ZelConnection>& connection, const std::string& event)
{
    if (!connection)
        return;
    const uint32_t marker = m_writeMarkers.take(connection->id(), event);
    if (marker == 0)
        return;
    if (const std::optional<PendingApply> done = m_pendingApplies.markerReturned(marker))
        showWriteOutcome(*done, true, kSavedText);
}

void AppWindow::endStrandedWrites()
{
    m_writeMarkers.dropUnless(isRunning);
    for (const PendingApply& apply : m_pendingApplies.takeStranded(isRunning)) {
        qv4::appLogger.startLine() << L"(endpoint:" << apply.place.endpointId << L") " << apply.button
                                   << L": the connection closed before the write ended" << std::endl;
        showWriteOutcome(apply, false, kConnectionClosedText);
    }
}

void AppWindow::showWriteStatuses()
{
    const ApplyPlace place = currentApplyPlace();
    for (const ApplyResult& result : m_applyResults.at(place))
        showKeptResult(result);
    for (const PendingApply& apply : m_pendingApplies.all()) {
        if (apply.place == place)
            showWritePending(apply.button);
    }
}

void AppWindow::refuseWrite(const qv4::StringRef& buttonId)
{
    refuseWrite(buttonId, kRefusedFormText);
}

// Nothing was written: the outcome of the apply before is no longer the
// button's last.
void AppWindow::refuseWrite(const qv4::StringRef& buttonId, const qv4::StringRef& reason)
{
    m_applyResults.forget(currentApplyPlace(), buttonId.toWString());
    showStatus(m_ie, buttonId.toWString(), reason.toWString(), Outcome::Failed);
}

void AppWindow::showWritePending(const std::wstring& buttonId)
{
    m_ie.getElementById(buttonId, 1).setDisabled(true);
    showStatus(m_ie, buttonId, kSavingText, Outcome::Pending);
}

// Only the page where the apply was made shows its outcome, and only there
// does a success lead on to the next page.
void AppWindow::showWriteOutcome(const PendingApply& apply, bool succeeded, const std::wstring& text)
{
    const ApplyResult result{apply.place, apply.button, text, succeeded, succeeded ? apply.noticeHtml : std::wstring()};
    m_applyResults.keep(result);
    if (!(apply.place == currentApplyPlace()))
        return;
    if (!m_ie.getElementById(apply.button, 1))
        return;
    showKeptResult(result);
    if (succeeded && !apply.nextPage.empty())
        m_ie.navigate(apply.nextPage, navNoHistory);
}

void AppWindow::showKeptResult(const ApplyResult& result)
{
    const qv4::NtHtmlElement button = m_ie.getElementById(result.button, 1);
    if (!button)
        return;
    button.setDisabled(false);
    showStatus(m_ie, result.button, result.text, result.succeeded ? Outcome::Succeeded : Outcome::Failed,
               result.noticeHtml);
}
