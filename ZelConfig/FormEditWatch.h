#pragma once
// Tells whether the user changed a form since the watch began. A field the
// page fills from the device is locked until it is filled, and the page never
// writes into an unlocked one; so each field's content is taken when it is
// first seen unlocked, and a later difference is the user's doing. A field
// refilled meanwhile (locked in between, or given a new device value) is
// taken anew.
#include <map>
#include <string>
#include <utility>

#include "qv4/nt/NtHtmlElement.h"

class FormEditWatch
{
public:
    // True once the user changed an <input> or <select> below container.
    bool userChanged(const qv4::NtHtmlElement& container);

private:
    // By tag and place in the container: the device note and the content.
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> m_seen;
};
