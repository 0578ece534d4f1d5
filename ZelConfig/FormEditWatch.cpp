/*
 * Keeps a baseline per field, made of its device mark and its content. It reports a change when
 * the content differs while the mark stays the same.
 */
#include "ZelConfig/FormEditWatch.h"

#include "ZelConfig/ElementCollection.h"
#include "ZelConfig/FormReaders.h"
#include "ZelConfig/KeptEdits.h"

bool FormEditWatch::userChanged(const qv4::NtHtmlElement& container)
{
    if (!container)
        return false;
    bool changed = false;
    for (const wchar_t* tag : {L"input", L"select"}) {
        const qv4::ComPtr<IHTMLElementCollection> fields = container.getElementsByTagName(tag);
        long count = 0;
        if (!fields || FAILED(fields->get_length(&count)))
            continue;
        for (long i = 0; i < count; ++i) {
            const qv4::NtHtmlElement field = collectionElementAt(fields, static_cast<int>(i));
            const std::wstring key = std::wstring(tag) + std::to_wstring(i);
            if (!field || isLockedField(field)) {
                // Locking drops the baseline, so the next unlocked sighting starts fresh.
                m_seen.erase(key);
                continue;
            }
            std::pair<std::wstring, std::wstring> now(field.getAttribute(kDeviceValueMark), fieldContent(field));
            const auto found = m_seen.find(key);
            // A new key or a new device mark resets the baseline instead of counting as a user
            // change.
            if (found == m_seen.end() || found->second.first != now.first)
                m_seen[key] = std::move(now);
            else
                changed = changed || found->second.second != now.second;
        }
    }
    return changed;
}
