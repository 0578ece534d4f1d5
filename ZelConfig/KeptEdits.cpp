/*
 * Keeps two notes on a field element as attributes: the device value it was filled from, and the
 * content kept aside while it is locked. keepEditAside and clearAndLockElement set the kept note
 * as a field is emptied and locked. When device data returns, fillFromDevice and followDeviceValue
 * use both notes to give back the kept content or show the new value with the changed mark.
 * followDeviceChangedMark drops that mark later.
 */
#include "ZelConfig/KeptEdits.h"

#include "ZelConfig/FormReaders.h"
#include "ZelConfig/InputField.h"
#include "ZelConfig/SelectField.h"

namespace {

// The device's value a field was filled from, or last saw while its block
// stayed read (kDeviceValueMark); and the content kept aside while the field
// is locked. Each holds "=" and the text, so that an empty text is told from
// none.
constexpr wchar_t kKeptEditMark[] = L"data-edit";

std::wstring noted(const std::wstring& text)
{
    return L"=" + text;
}

// An empty attribute counts as no note. A written note always starts with '=', which is cut off
// here, so even an empty text reads back as present.
bool readNote(const qv4::NtHtmlElement& element, const wchar_t* attribute, std::wstring& text)
{
    const std::wstring note = element.getAttribute(attribute);
    if (note.empty())
        return false;
    text = note.substr(1);
    return true;
}

} // namespace

std::wstring fieldContent(const qv4::NtHtmlElement& element)
{
    if (const InputField input(element); input)
        return input.isCheckable() ? (input.isChecked() ? L"1" : L"0") : input.value();
    return SelectField(element).value();
}

void setFieldContent(const qv4::NtHtmlElement& element, const std::wstring& content)
{
    if (const InputField input(element); input) {
        if (input.isCheckable())
            input.setChecked(content == L"1");
        else
            input.setValue(content);
        return;
    }
    SelectField(element).setValue(content);
}

void keepEditAside(const qv4::NtHtmlElement& element)
{
    element.removeClass(kDeviceChangedClass);
    std::wstring filledFrom;
    // Only an unlocked field filled from the device keeps its content; without the lock check, a
    // second lock would keep the emptied content over the earlier one.
    if (isLockedField(element) || !readNote(element, kDeviceValueMark, filledFrom))
        return;
    element.setAttribute(kKeptEditMark, noted(fieldContent(element)));
}

bool keepsEditAside(const qv4::NtHtmlElement& element)
{
    std::wstring kept;
    std::wstring filledFrom;
    return readNote(element, kKeptEditMark, kept) && readNote(element, kDeviceValueMark, filledFrom) &&
           kept != filledFrom;
}

void forgetDeviceValue(const qv4::NtHtmlElement& element)
{
    element.removeClass(kDeviceChangedClass);
    for (const wchar_t* note : {kDeviceValueMark, kKeptEditMark}) {
        if (!element.getAttribute(note).empty())
            element.removeAttribute(note);
    }
}

void clearAndLockElement(const qv4::NtHtmlElement& element)
{
    if (const InputField input(element); input) {
        clearAndLockInputField(input);
    } else if (const SelectField select(element); select) {
        // The content is kept before the value is cleared; in the other order the kept note would
        // hold the empty value.
        keepEditAside(element);
        select.setValue(L"");
        select.setEnabled(false);
    }
}

void unlockElement(const qv4::NtHtmlElement& element)
{
    if (const InputField input(element); input)
        input.setLocked(false);
    else if (const SelectField select(element); select)
        select.setEnabled(true);
}

void fillFromDevice(const qv4::NtHtmlElement& element, const std::wstring& deviceValue, bool giveBack)
{
    std::wstring kept;
    std::wstring filledFrom;
    const bool hasKept = readNote(element, kKeptEditMark, kept);
    // Both notes are read before anything is rewritten. Example: filled from 5, edited to 7 and
    // locked, the notes hold =5 and =7. A device report of 9 shows 9 with the changed mark, since
    // 7 differs from both; a report of 5 again (giveBack) shows 7.
    const bool edited = hasKept && readNote(element, kDeviceValueMark, filledFrom) && kept != filledFrom;
    unlockElement(element);
    if (hasKept && giveBack) {
        setFieldContent(element, kept);
    } else {
        setFieldContent(element, deviceValue);
        if (edited && kept != deviceValue)
            element.addClass(kDeviceChangedClass);
    }
    if (hasKept)
        element.removeAttribute(kKeptEditMark);
    // The note moves to the new device value whichever content was shown, so a later lock compares
    // against it.
    element.setAttribute(kDeviceValueMark, noted(deviceValue));
}

bool showsValueFilledFrom(const qv4::NtHtmlElement& element)
{
    return element.getAttribute(kDeviceValueMark) == noted(fieldContent(element));
}

void followDeviceValue(const qv4::NtHtmlElement& element, const std::wstring& deviceValue)
{
    if (!InputField(element) && !SelectField(element))
        return;
    const std::wstring note = noted(deviceValue);
    if (isLockedField(element)) {
        fillFromDevice(element, deviceValue, element.getAttribute(kDeviceValueMark) == note);
        return;
    }
    // An unlocked field only updates its note, and skips the write when the note already matches.
    if (element.getAttribute(kDeviceValueMark) != note)
        element.setAttribute(kDeviceValueMark, note);
}

void followDeviceChangedMark(const qv4::NtHtmlElement& element)
{
    if (!element.hasClass(kDeviceChangedClass))
        return;
    std::wstring deviceValue;
    // The mark stays only on an unlocked field that still shows its noted device value; an edit
    // away from it, or a lock, drops the mark.
    if (isLockedField(element) || !readNote(element, kDeviceValueMark, deviceValue) || fieldContent(element) != deviceValue)
        element.removeClass(kDeviceChangedClass);
}
