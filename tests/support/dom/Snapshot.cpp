#include "support/dom/Snapshot.h"

#include "support/dom/HtmlText.h"
#include "support/dom/StyleText.h"

#include <windows.h>

#include <cstdio>
#include <memory>

namespace fakedom {

namespace {

// The inline style without its "display: initial" declarations.
std::wstring withoutDisplayInitial(const std::wstring& style)
{
    // Example: "display: initial; color:red" splits into "display: initial" and "color:red"; the
    // first is dropped, giving "color:red;". Kept declarations are rejoined with ";" and a space
    // between them.
    std::wstring kept;
    for (const std::wstring& declaration : styleDeclarations(style)) {
        if (!(declares(declaration, L"display") && equalsNoCase(declaredValue(declaration), L"initial")))
            kept += (kept.empty() ? L"" : L" ") + declaration + L";";
    }
    return kept;
}

// Puts what the stand-in keeps apart from the attributes (form state) and
// what the control would drop into the attributes of the copy.
void copyAttributes(const Node& shown, Node& copy)
{
    // The page's attributes go first so that the form state below overwrites any value, checked or
    // selected attribute written in the page.
    for (const Attribute& attribute : shown.attributes())
        copy.setAttribute(attribute.name, attribute.value);
    if (const auto style = shown.attribute(L"style")) {
        const std::wstring kept = withoutDisplayInitial(*style);
        // A style made only of "display: initial" loses the attribute entirely instead of keeping
        // an empty one.
        if (kept.empty())
            copy.removeAttribute(L"style");
        else
            copy.setAttribute(L"style", kept);
    }
    if (shown.is(L"input")) {
        // An input without a type counts as text, so its current value goes into the value
        // attribute.
        const std::wstring type = asciiLower(shown.attribute(L"type").value_or(L"text"));
        if (type == L"checkbox" || type == L"radio")
            copy.setFlag(L"checked", shown.checked());
        else
            copy.setAttribute(L"value", shown.value());
    } else if (shown.is(L"option")) {
        copy.setFlag(L"selected", shown.selected());
    }
}

std::shared_ptr<Node> copyOf(const Node& node)
{
    // A document breaks out of the switch and is built after it; every other kind returns inside.
    switch (node.kind()) {
    case Node::Kind::Document:
        break;
    case Node::Kind::Text:
        return Node::makeText(node.text());
    case Node::Kind::Comment:
        return Node::makeComment(node.text());
    case Node::Kind::Element: {
        auto element = Node::makeElement(node.tag());
        copyAttributes(node, *element);
        for (const auto& child : node.children())
            element->appendChild(copyOf(*child));
        return element;
    }
    }
    // Reached for the Document kind: its children are copied under a new document node.
    auto document = Node::makeDocument();
    for (const auto& child : node.children())
        document->appendChild(copyOf(*child));
    return document;
}

// Wraps the text in double quotes, putting a backslash before each quote and backslash, so an id
// becomes a JavaScript string literal: a"b gives "a\"b".
std::wstring quoted(const std::wstring& text)
{
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        if (c == L'"' || c == L'\\')
            out += L'\\';
        out += c;
    }
    return out + L'"';
}

void appendScript(Node& body, const std::wstring& code)
{
    auto script = Node::makeElement(L"script");
    script->appendChild(Node::makeText(code));
    body.appendChild(std::move(script));
}

std::wstring idList(const std::vector<std::wstring>& ids)
{
    std::wstring list = L"[";
    for (const std::wstring& id : ids)
        list += (list.size() > 1 ? L", " : L"") + quoted(id);
    return list + L"]";
}

// Runs after the page's own load handlers: a program's click that they
// undid is an error; then the user's clicks.
std::wstring afterLoadScript(const std::vector<std::wstring>& programClicks, const std::vector<std::wstring>& userClicks)
{
    // The states are taken when this script runs, after the replayed clicks placed before it; the
    // comparison waits for a timeout after load so that the page's own load handlers have run.
    return L"(function () {\n"
           L"    var clicked = " + idList(programClicks) + L";\n"
           L"    var userClicks = " + idList(userClicks) + L";\n"
           L"    var states = [];\n"
           L"    for (var i = 0; i < clicked.length; i++) states.push(document.getElementById(clicked[i]).outerHTML);\n"
           L"    window.addEventListener(\"load\", function () {\n"
           L"        setTimeout(function () {\n"
           L"            for (var i = 0; i < clicked.length; i++) {\n"
           L"                if (document.getElementById(clicked[i]).outerHTML !== states[i])\n"
           L"                    console.error(\"the page's load code undid the program's click on \" + clicked[i]);\n"
           L"            }\n"
           L"            for (var j = 0; j < userClicks.length; j++) document.getElementById(userClicks[j]).click();\n"
           L"        }, 0);\n"
           L"    });\n"
           L"})();";
}

std::string wideToUtf8(const std::wstring& text)
{
    // Same two-call sizing as the decoding in Page.cpp; no byte order mark is written.
    if (text.empty())
        return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
    return narrow;
}

} // namespace

std::wstring snapshotHtml(const Page& page, const std::vector<std::wstring>& userClicks)
{
    const std::shared_ptr<Node> copy = copyOf(page.document());

    Node* body = nullptr;
    // Keeps the first body in document order; any later body gets no scripts.
    for (Node* element : copy->descendants(L"body"))
        body = body ? body : element;
    std::vector<std::wstring> programClicks;
    // Without a body no scripts are added, but the copy is still written.
    if (body) {
        for (const Action& action : page.actions()) {
            // Clicks on window or on an element without an id cannot be found again by
            // getElementById, so they are not replayed.
            if (action.operation == L"click" && !action.target.empty() && action.target != L"window") {
                appendScript(*body, L"document.getElementById(" + quoted(action.target) + L").click();");
                programClicks.push_back(action.target);
            } else if (action.operation == L"execScript") {
                // The recorded value is the script text itself, appended unchanged.
                appendScript(*body, action.value);
            }
        }
        // The checking script is added only when there is a click to check or perform.
        if (!programClicks.empty() || !userClicks.empty())
            appendScript(*body, afterLoadScript(programClicks, userClicks));
    }
    // The doctype puts a browser in standards mode.
    std::wstring html = L"<!DOCTYPE html>\n";
    writeHtml(html, *copy);
    return html;
}

bool writeSnapshot(const Page& page, const std::wstring& path, const std::vector<std::wstring>& userClicks)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file)
        return false;
    const std::string text = wideToUtf8(snapshotHtml(page, userClicks));
    // The write result is kept apart so that fclose always runs; both must succeed for true.
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    return fclose(file) == 0 && written;
}

} // namespace fakedom
