#pragma once
// What a device-backed field (an <input>, a check box or radio button, a
// <select>) shows across a read of its block. The field notes the device's
// value it was filled from, and the page keeps that note current while the
// block stays read. When the block turns unread the field is emptied and
// locked, and what it showed (the user's unsaved edit, maybe) is kept aside.
// When the block is read again, a field whose device value is still the one
// it was filled from shows the kept text again; one whose device value
// changed shows the new value, marked when the user had edited it to
// something else.
#include <string>

#include "qv4/nt/NtHtmlElement.h"

// The class of a field that shows a device value which replaced the user's text.
inline constexpr wchar_t kDeviceChangedClass[] = L"devchanged";
// The attribute that notes the device's value a field was filled from.
inline constexpr wchar_t kDeviceValueMark[] = L"data-device";

// A field's content as text: its value, "1" or "0" for a tick.
std::wstring fieldContent(const qv4::NtHtmlElement& element);
void setFieldContent(const qv4::NtHtmlElement& element, const std::wstring& content);

// Called before an unlocked field is emptied and locked: a field filled from
// the device keeps its content aside.
void keepEditAside(const qv4::NtHtmlElement& element);
// A locked field keeps aside an edit of the user's: a text other than the
// device's value it was filled from.
bool keepsEditAside(const qv4::NtHtmlElement& element);
// The field is filled from the device as if for the first time.
void forgetDeviceValue(const qv4::NtHtmlElement& element);
// Empties and locks an <input> (clearAndLockInputField) or a <select>,
// keeping its content aside; unlocks it as it is.
void clearAndLockElement(const qv4::NtHtmlElement& element);
void unlockElement(const qv4::NtHtmlElement& element);
// Unlocks a locked field and shows the device's value in it; when giveBack,
// the text kept aside comes back instead, else the field is marked when
// that text was the user's edit and differs from the device's value.
void fillFromDevice(const qv4::NtHtmlElement& element, const std::wstring& deviceValue, bool giveBack);
// A locked field just filled with the device's value shows the one it was
// filled from before.
bool showsValueFilledFrom(const qv4::NtHtmlElement& element);
// A locked field is filled from the device's value, giving back its kept
// text when the device's value is the one it was filled from; an unlocked
// one notes the device's value, which it does not show.
void followDeviceValue(const qv4::NtHtmlElement& element, const std::wstring& deviceValue);
// The changed mark goes once the user changed the field, or it is locked.
void followDeviceChangedMark(const qv4::NtHtmlElement& element);
