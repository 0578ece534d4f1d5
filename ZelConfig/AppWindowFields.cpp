// The field helpers of the settings tabs, and the checks and posts of a save.
#include "ZelConfig/AppWindow.h"

#include "qv4/core/NumberText.h"
#include "qv4/core/TextCursor.h"
#include "ZelConfig/DeviceEventText.h"
#include "ZelConfig/FormReaders.h"
#include "ZelConfig/KeptEdits.h"
#include "ZelHost/DeviceNameText.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEndpointLock.h"

namespace {

// String field n gets the id "strf_" followed by n in decimal, for example "strf_12";
// writeStringFromField parses the number back from that id.
constexpr const wchar_t* kStringFieldPrefix = L"strf_";
// Refusal message used by checkStringFields when a string does not fit the device.
const wchar_t* const kTooLongText = L"Текст не помещается в памяти устройства";

std::wstring stringFieldId(int n)
{
    return kStringFieldPrefix + qv4::decimalText(static_cast<std::int32_t>(n));
}

// The header, which names the device, and the blocks are read.
bool blocksRead(const ZelEndpoint& device, const std::vector<uint16_t>& firstRegisters)
{
    // The check starts from the header block, so even an empty list needs the header read. A
    // single unread block makes the result false.
    bool read = device.isBlockRead(HdrBlock::kRegister);
    for (uint16_t reg : firstRegisters)
        read = read && device.isBlockRead(reg);
    return read;
}

} // namespace

const DeviceModel& AppWindow::activeDeviceModel() const
{
    const HdrBlock header = ZelEndpoint(m_activeEndpointId).header();
    // While the header is in state kStateNone, a default ModelCode is looked up instead of the
    // header's code.
    const ModelCode code = header.state() != HdrBlock::kStateNone ? header.modelCode() : ModelCode{};
    return findDeviceModel(code);
}

int AppWindow::activeModelFlags() const
{
    return static_cast<int>(activeDeviceModel().m_capabilities);
}

bool AppWindow::isChecked(const qv4::StringRef& id) const
{
    return InputField(m_ie.getElementById(id, 1)).isChecked();
}

std::wstring AppWindow::selectValue(const qv4::StringRef& id) const
{
    return SelectField(m_ie.getElementById(id, 1)).value();
}

void AppWindow::setChecked(const qv4::StringRef& id, bool checked)
{
    // Non-checkable elements are left unchanged; checkable ones take "1" or "0" through
    // followDeviceValue.
    const InputField input(m_ie.getElementById(id, 1));
    if (input.isCheckable())
        followDeviceValue(input.element(), checked ? L"1" : L"0");
}

void AppWindow::setFieldValue(const qv4::StringRef& id, const qv4::StringRef& text)
{
    followDeviceValue(m_ie.getElementById(id, 1), text.toWString());
}

void AppWindow::setFieldInt(const qv4::StringRef& id, int value)
{
    setFieldValue(id, qv4::decimalText(static_cast<std::int32_t>(value)));
}

void AppWindow::clearAndLockField(const qv4::StringRef& id)
{
    clearAndLockElement(m_ie.getElementById(id, 1));
}

void AppWindow::unlockField(const qv4::StringRef& id)
{
    unlockElement(m_ie.getElementById(id, 1));
}

void AppWindow::clearAndLockInput(const qv4::StringRef& id)
{
    clearAndLockInputField(InputField(m_ie.getElementById(id, 1)));
}

void AppWindow::initStringField(const qv4::NtHtmlElement& element, int n)
{
    element.setId(kStringFieldPrefix + qv4::decimalText(static_cast<std::int32_t>(n)));
    clearAndLockInputField(InputField(element));
}

bool AppWindow::writeStringField(int n)
{
    return writeStringFromField(InputField(m_ie.getElementById(stringFieldId(n), 1)));
}

bool AppWindow::writeStringFromField(const InputField& field)
{
    // Missing or read-only fields are refused. The string number comes from the field's id, so an
    // id without the prefix or a number is not written either.
    if (!field || field.isReadOnly())
        return false;
    const std::wstring id = field.element().id();
    qv4::TextCursor<wchar_t> cursor(id.data(), id.data() + id.size());
    std::int32_t stringId = 0;
    if (!cursor.skipLiteral(kStringFieldPrefix) || !cursor.parseInt32(stringId))
        return false;
    const std::shared_ptr<ZelConnection> connection = ZelEndpoint(m_activeEndpointId).connection();
    if (!connection)
        return false;
    // The result is writeString's own result.
    return connection->writeString(m_activeEndpointId, stringId, field.value());
}

bool AppWindow::writeEditedStrings(const std::vector<int>& strings)
{
    // Missing and read-only fields are skipped, so an empty list returns true. The loop stops and
    // returns false at the first field that fails to write.
    for (int n : strings) {
        const InputField field(m_ie.getElementById(stringFieldId(n), 1));
        if (field && !field.isReadOnly() && !writeStringFromField(field))
            return false;
    }
    return true;
}

void AppWindow::clearAndLockFields(const std::vector<std::wstring>& ids)
{
    for (const std::wstring& id : ids) {
        // Each field's followed value is forgotten before the field is cleared and locked.
        forgetDeviceValue(m_ie.getElementById(id, 1));
        clearAndLockField(id);
    }
}

bool AppWindow::followBlock(uint16_t firstRegister, const std::vector<std::wstring>& ids)
{
    const uint32_t readAt = ZelEndpoint(m_activeEndpointId).blockReadRevision(firstRegister);
    // Each field keeps the read revision of the block it shows.
    const std::wstring mark = qv4::decimalText(readAt);
    for (const std::wstring& id : ids) {
        const qv4::NtHtmlElement element = m_ie.getElementById(id, 1);
        // Fields already marked with this revision are left alone. When the revision changes, for
        // example from 3 to 4, each field is cleared and locked once and takes the new mark.
        if (!element || element.getAttribute(kFieldReadMark) == mark)
            continue;
        clearAndLockField(id);
        element.setAttribute(kFieldReadMark, mark);
    }
    // A revision of 0 counts as the block never having been read.
    return readAt != 0;
}

bool AppWindow::checkBlocksRead(const qv4::StringRef& buttonId, const std::vector<uint16_t>& firstRegisters)
{
    const bool read = blocksRead(ZelEndpoint(m_activeEndpointId), firstRegisters);
    if (!read)
        refuseUnreadWrite(buttonId);
    return read;
}

void AppWindow::refuseUnreadWrite(const qv4::StringRef& buttonId)
{
    refuseWrite(buttonId, kNotReadText);
}

bool AppWindow::checkStringFields(const qv4::StringRef& buttonId, const std::vector<int>& strings)
{
    const ZelEndpoint device(m_activeEndpointId);
    // A field whose string is not read again yet holds the user's edit
    // aside, locked: the save would leave the device's string as it is.
    for (int n : strings) {
        const InputField field(m_ie.getElementById(stringFieldId(n), 1));
        if (field && field.isReadOnly() && keepsEditAside(field.element())) {
            refuseUnreadWrite(buttonId);
            return false;
        }
    }
    // A control character is no text the device shows: the field is wrong,
    // whatever its length.
    bool fits = true;
    bool shown = true;
    for (int n : strings) {
        const InputField field(m_ie.getElementById(stringFieldId(n), 1));
        if (!field || field.isReadOnly())
            continue;
        const std::wstring text = field.value();
        const bool control = hasControlCharacter(text);
        shown = !control && shown;
        // fits is and-ed, so one bad field makes it false, while the loop keeps going and every
        // editable field still gets its highlight updated.
        fits = !setErrorHighlight(field.element(), control || !device.stringFits(n, text)) && fits;
    }
    // A control character gets the generic refusal in place of the too-long message. The return
    // value is fits alone.
    if (!shown)
        refuseWrite(buttonId);
    else if (!fits)
        refuseWrite(buttonId, kTooLongText);
    return fits;
}

bool AppWindow::checkAnyStringRead(const qv4::StringRef& buttonId, const std::vector<int>& strings)
{
    const ZelEndpoint device(m_activeEndpointId);
    // One read string is enough to allow the save; only when none has been read is the save
    // refused.
    for (int n : strings) {
        if (device.hasString(n))
            return true;
    }
    refuseUnreadWrite(buttonId);
    return false;
}

bool AppWindow::postWrites(const qv4::StringRef& buttonId, const std::vector<uint16_t>& firstRegisters,
                           const std::function<bool(ZelConnection&)>& post)
{
    // beginWrite comes first. Each failure path below ends the write: failWrite when blocks are
    // unread, and endWrite with kNoWriteCode when nothing was posted.
    beginWrite(buttonId);
    // Only the connection's thread changes the image, and not while this
    // holds the lock.
    const ZelEndpointLock device(m_activeEndpointId);
    if (!device || !blocksRead(ZelEndpoint(m_activeEndpointId), firstRegisters)) {
        failWrite(kNotReadText);
        return false;
    }
    // post receives the locked endpoint's connection and reports whether it posted anything.
    const bool posted = post(*device.connection());
    if (!posted)
        endWrite(DeviceEventText::kNoWriteCode);
    // Also after a failure: what went out must not be taken for a later
    // save's.
    closeWrite(device.connection());
    return posted;
}
