/*
 * Takes and restores a form's field contents by position. formFields lists the inputs and then the
 * selects, and all three functions index into that same list. The form must therefore keep the
 * same fields in the same order between take and put.
 */
#include "ZelConfig/FormContents.h"

#include "ZelConfig/ElementCollection.h"
#include "ZelConfig/FormReaders.h"
#include "ZelConfig/KeptEdits.h"

namespace {

std::vector<qv4::NtHtmlElement> formFields(const qv4::NtHtmlElement& form)
{
    std::vector<qv4::NtHtmlElement> found;
    if (!form)
        return found;
    for (const wchar_t* tag : {L"input", L"select"}) {
        const qv4::ComPtr<IHTMLElementCollection> fields = form.getElementsByTagName(tag);
        long count = 0;
        if (!fields || FAILED(fields->get_length(&count)))
            continue;
        for (long i = 0; i < count; ++i)
            found.push_back(collectionElementAt(fields, static_cast<int>(i)));
    }
    return found;
}

} // namespace

FormContents takeFormContents(const qv4::NtHtmlElement& form)
{
    FormContents contents;
    for (const qv4::NtHtmlElement& field : formFields(form)) {
        if (field && !isLockedField(field))
            contents.fields.emplace_back(fieldContent(field));
        else
            contents.fields.emplace_back();
    }
    return contents;
}

bool canTakeBack(const qv4::NtHtmlElement& form, const FormContents& contents)
{
    const std::vector<qv4::NtHtmlElement> fields = formFields(form);
    if (fields.size() != contents.fields.size())
        return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // An empty slot matches anything; only a saved value needs a live, unlocked field.
        if (contents.fields[i] && (!fields[i] || isLockedField(fields[i])))
            return false;
    }
    return true;
}

bool putFormContents(const qv4::NtHtmlElement& form, const FormContents& contents)
{
    if (!canTakeBack(form, contents))
        return false;
    const std::vector<qv4::NtHtmlElement> fields = formFields(form);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (contents.fields[i])
            setFieldContent(fields[i], *contents.fields[i]);
    }
    return true;
}
