#pragma once
// What a form's fields (its <input> and <select> elements) hold, taken when
// the user pressed its save, to be put back into the same form later: a save
// that had to wait goes out as it was pressed.
#include <optional>
#include <string>
#include <vector>

#include "qv4/nt/NtHtmlElement.h"

struct FormContents
{
    // Per field, inputs first, then selects, each in document order; none
    // for a field that was locked (it held nothing of the user's).
    std::vector<std::optional<std::wstring>> fields;
};

FormContents takeFormContents(const qv4::NtHtmlElement& form);
// The form has the same fields, and each that held something is unlocked.
bool canTakeBack(const qv4::NtHtmlElement& form, const FormContents& contents);
// Puts the contents back; false (and nothing changed) unless canTakeBack.
bool putFormContents(const qv4::NtHtmlElement& form, const FormContents& contents);
