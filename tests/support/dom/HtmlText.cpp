/*
 * Turns HTML text into a Node tree and writes a tree back out as HTML. The TreeBuilder walks the
 * text once, left to right, keeping a stack of open elements whose bottom entry is the container
 * it was given, and adds each piece of text, comment or element to whichever element is on top.
 * Before an element opens, closeImplied pops the elements a browser would end for it.
 * parseHtmlDocument then wraps the result in html, head and body, and both parse entry points
 * finish with resetFormState so form values come from the attributes. writeHtml reverses the
 * process, escaping text and attribute values through escapeInto.
 */
#include "support/dom/HtmlText.h"

#include <algorithm>
#include <array>
#include <cwctype>

namespace fakedom {

namespace {

bool isSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f';
}

bool isLetter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool isOneOf(std::wstring_view tag, std::initializer_list<std::wstring_view> tags)
{
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

bool isRawText(std::wstring_view tag)
{
    return isOneOf(tag, {L"script", L"style"});
}

bool isEscapableRawText(std::wstring_view tag)
{
    return isOneOf(tag, {L"textarea", L"title"});
}

// Elements whose start closes an open <p>.
bool closesParagraph(std::wstring_view tag)
{
    return isOneOf(tag, {L"address", L"article", L"aside", L"blockquote", L"div", L"dl", L"fieldset", L"footer",
                         L"form", L"h1", L"h2", L"h3", L"h4", L"h5", L"h6", L"header", L"hr", L"menu", L"nav",
                         L"ol", L"p", L"pre", L"section", L"table", L"ul"});
}

struct NamedReference {
    std::wstring_view name;
    wchar_t value;
};

constexpr std::array kNamedReferences{
    NamedReference{L"amp", L'&'},      NamedReference{L"lt", L'<'},        NamedReference{L"gt", L'>'},
    NamedReference{L"quot", L'"'},     NamedReference{L"apos", L'\''},     NamedReference{L"nbsp", 0xA0},
    NamedReference{L"copy", 0xA9},     NamedReference{L"laquo", 0xAB},     NamedReference{L"raquo", 0xBB},
    NamedReference{L"deg", 0xB0},      NamedReference{L"plusmn", 0xB1},    NamedReference{L"times", 0xD7},
    NamedReference{L"ndash", 0x2013},  NamedReference{L"mdash", 0x2014},   NamedReference{L"hellip", 0x2026},
    NamedReference{L"numero", 0x2116}, NamedReference{L"larr", 0x2190},    NamedReference{L"rarr", 0x2192},
};

void appendCodePoint(std::wstring& out, unsigned long cp)
{
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        out += static_cast<wchar_t>(0xFFFD);
    } else if (cp >= 0x10000) {
        // Characters above the BMP become a UTF-16 surrogate pair: 0x1F600 minus 0x10000 is
        // 0xF600, whose top ten bits give 0xD800 + 0x3D = 0xD83D and whose low ten bits give
        // 0xDC00 + 0x200 = 0xDE00.
        out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

// Decodes the character reference at text[pos] ('&') into out; gives the
// position after it, or pos + 1 (with a literal '&') when it is none.
size_t decodeReference(std::wstring_view text, size_t pos, std::wstring& out)
{
    const size_t semicolon = text.find(L';', pos);
    // Only a ';' within ten characters of the '&' can end a reference, so a stray '&' in long text
    // does not swallow what follows; without one, the '&' stays literal. For example, "& b" gives
    // '&' and position 1.
    if (semicolon == std::wstring_view::npos || semicolon - pos > 10) {
        out += L'&';
        return pos + 1;
    }
    const std::wstring_view name = text.substr(pos + 1, semicolon - pos - 1);
    // A numeric reference needs at least one digit that wcstoul consumes entirely, so "&#x;" and
    // "&#12a;" fall through and, matching no name, keep their '&' literally.
    if (name.size() > 1 && name[0] == L'#') {
        const bool hex = name[1] == L'x' || name[1] == L'X';
        const std::wstring digits(name.substr(hex ? 2 : 1));
        wchar_t* end = nullptr;
        // An overflowing number comes back larger than 0x10FFFF, so appendCodePoint writes U+FFFD
        // for it.
        const unsigned long cp = std::wcstoul(digits.c_str(), &end, hex ? 16 : 10);
        if (!digits.empty() && end && *end == L'\0') {
            appendCodePoint(out, cp);
            return semicolon + 1;
        }
    }
    // Names match case-sensitively: "&amp;x" gives '&' and resumes at position 5, while "&AMP;"
    // stays literal.
    for (const NamedReference& reference : kNamedReferences) {
        if (reference.name == name) {
            out += reference.value;
            return semicolon + 1;
        }
    }
    out += L'&';
    return pos + 1;
}

std::wstring decodeText(std::wstring_view text)
{
    std::wstring out;
    for (size_t pos = 0; pos < text.size();) {
        if (text[pos] == L'&') {
            pos = decodeReference(text, pos, out);
        } else {
            out += text[pos++];
        }
    }
    return out;
}

class TreeBuilder {
public:
    // The container is m_open[0] and is never popped, so current() always has an element to
    // return.
    explicit TreeBuilder(Node& container) { m_open.push_back(&container); }

    void parse(std::wstring_view html)
    {
        m_html = html;
        while (m_pos < m_html.size()) {
            if (m_html[m_pos] == L'<' && readMarkup())
                continue;
            readText();
        }
    }

private:
    Node& current() { return *m_open.back(); }

    void readText()
    {
        // A '<' that starts no markup is text.
        const size_t start = m_pos;
        // The search starts one past m_pos because readText is also called at a '<' that begins no
        // markup. This guarantees progress and turns that '<' into text.
        m_pos = m_html.find(L'<', m_pos + 1);
        if (m_pos == std::wstring_view::npos)
            m_pos = m_html.size();
        addText(decodeText(m_html.substr(start, m_pos - start)));
    }

    void addText(std::wstring_view text)
    {
        if (text.empty())
            return;
        Node& parent = current();
        // Neighbouring runs are joined into a single text node. For example, "a < b" is read as "a
        // " and then "< b" but ends up in one node.
        if (!parent.children().empty() && parent.children().back()->kind() == Node::Kind::Text) {
            Node& last = *parent.children().back();
            last.setText(last.text() + std::wstring(text));
            return;
        }
        parent.appendChild(Node::makeText(text));
    }

    bool readMarkup()
    {
        const std::wstring_view rest = m_html.substr(m_pos);
        if (rest.starts_with(L"<!--")) {
            const size_t end = m_html.find(L"-->", m_pos + 4);
            // An unterminated comment takes the rest of the input as its text.
            const size_t stop = end == std::wstring_view::npos ? m_html.size() : end;
            current().appendChild(Node::makeComment(m_html.substr(m_pos + 4, stop - m_pos - 4)));
            m_pos = end == std::wstring_view::npos ? m_html.size() : end + 3;
            return true;
        }
        // Doctypes, other "<!" declarations and processing instructions are skipped up to the next
        // '>' and leave no node behind.
        if (rest.starts_with(L"<!") || rest.starts_with(L"<?")) {
            skipPast(L'>');
            return true;
        }
        // An end tag needs a letter after "</". The name is lower-cased to match stored tags, and
        // anything after the name up to '>' is ignored. A "</" followed by a space is read as
        // text.
        if (rest.size() > 2 && rest[1] == L'/' && isLetter(rest[2])) {
            m_pos += 2;
            closeElement(asciiLower(readName()));
            skipPast(L'>');
            return true;
        }
        // A start tag needs a letter right after '<'. Otherwise readMarkup returns false and the
        // '<' is read as text.
        if (rest.size() > 1 && isLetter(rest[1])) {
            ++m_pos;
            readStartTag();
            return true;
        }
        return false;
    }

    void skipPast(wchar_t c)
    {
        const size_t end = m_html.find(c, m_pos);
        m_pos = end == std::wstring_view::npos ? m_html.size() : end + 1;
    }

    std::wstring_view readName()
    {
        const size_t start = m_pos;
        // Names end at whitespace, '/', '>' or '=', so "a=b" yields "a" with the '=' left for
        // readStartTag.
        while (m_pos < m_html.size() && !isSpace(m_html[m_pos]) && m_html[m_pos] != L'/' && m_html[m_pos] != L'>' &&
               m_html[m_pos] != L'=')
            ++m_pos;
        return m_html.substr(start, m_pos - start);
    }

    void skipSpaces()
    {
        while (m_pos < m_html.size() && isSpace(m_html[m_pos]))
            ++m_pos;
    }

    std::wstring readAttributeValue()
    {
        skipSpaces();
        if (m_pos >= m_html.size())
            return {};
        const wchar_t quote = m_html[m_pos];
        if (quote == L'"' || quote == L'\'') {
            // A quoted value with no closing quote runs to the end of the input.
            const size_t end = m_html.find(quote, m_pos + 1);
            const size_t stop = end == std::wstring_view::npos ? m_html.size() : end;
            const std::wstring value = decodeText(m_html.substr(m_pos + 1, stop - m_pos - 1));
            m_pos = end == std::wstring_view::npos ? m_html.size() : end + 1;
            return value;
        }
        const size_t start = m_pos;
        while (m_pos < m_html.size() && !isSpace(m_html[m_pos]) && m_html[m_pos] != L'>')
            ++m_pos;
        return decodeText(m_html.substr(start, m_pos - start));
    }

    void readStartTag()
    {
        std::shared_ptr<Node> element = Node::makeElement(readName());
        bool selfClosing = false;
        while (true) {
            skipSpaces();
            if (m_pos >= m_html.size())
                break;
            if (m_html[m_pos] == L'>') {
                ++m_pos;
                break;
            }
            if (m_html[m_pos] == L'/') {
                // A '/' counts as self-closing only if it comes last. Any attribute after it
                // resets the flag, so "<a/ href=x>" still opens an element.
                selfClosing = true;
                ++m_pos;
                continue;
            }
            selfClosing = false;
            std::wstring_view name = readName();
            // A tag position where no name can be read, such as a stray '=', becomes a
            // one-character attribute name. This consumes it so the loop cannot stall.
            if (name.empty())
                name = m_html.substr(m_pos++, 1);
            skipSpaces();
            std::wstring value;
            if (m_pos < m_html.size() && m_html[m_pos] == L'=') {
                ++m_pos;
                value = readAttributeValue();
            }
            // When an attribute appears twice, the first value is kept.
            if (!element->hasAttribute(name))
                element->setAttribute(name, value);
        }
        openElement(std::move(element), selfClosing);
    }

    void openElement(std::shared_ptr<Node> element, bool selfClosing)
    {
        const std::wstring tag = element->tag();
        // Implied closes happen before the append, so a new <li> becomes a sibling of the open one
        // instead of its child.
        closeImplied(tag);
        Node* added = element.get();
        current().appendChild(std::move(element));
        if (isVoidElement(tag) || selfClosing)
            return;
        // Raw-text elements take their whole body right away and are never pushed, so nothing
        // inside them is parsed as markup.
        if (isRawText(tag) || isEscapableRawText(tag)) {
            readRawText(*added);
            return;
        }
        m_open.push_back(added);
    }

    void readRawText(Node& element)
    {
        const std::wstring closing = L"</" + element.tag();
        size_t end = m_pos;
        // The closing tag is found case-insensitively. Each miss skips past that "</" and searches
        // again; if none matches, the body runs to the end of the input.
        while ((end = m_html.find(L"</", end)) != std::wstring_view::npos &&
               !equalsNoCase(m_html.substr(end, closing.size()), closing))
            end += 2;
        const size_t stop = end == std::wstring_view::npos ? m_html.size() : end;
        const std::wstring_view body = m_html.substr(m_pos, stop - m_pos);
        if (!body.empty())
            element.appendChild(Node::makeText(isRawText(element.tag()) ? std::wstring(body) : decodeText(body)));
        m_pos = stop;
        if (end != std::wstring_view::npos)
            skipPast(L'>');
    }

    // Closes what the start of tag closes in a browser.
    void closeImplied(std::wstring_view tag)
    {
        if (closesParagraph(tag))
            closeInScope(L"p", {L"div", L"td", L"th", L"table", L"li"});
        if (tag == L"li")
            closeInScope(L"li", {L"ul", L"ol"});
        if (tag == L"option" || tag == L"optgroup")
            closeInScope(L"option", {L"select", L"optgroup"});
        if (tag == L"tr")
            closeInScope(L"tr", {L"table", L"tbody", L"thead", L"tfoot"});
        if (tag == L"td" || tag == L"th") {
            closeInScope(L"td", {L"tr", L"table"});
            closeInScope(L"th", {L"tr", L"table"});
        }
        if (tag == L"tbody" || tag == L"thead" || tag == L"tfoot") {
            // A new tbody, thead or tfoot closes an open tbody or thead in the same table; an open
            // tfoot is left open.
            closeInScope(L"tbody", {L"table"});
            closeInScope(L"thead", {L"table"});
        }
    }

    // Closes the nearest open tag unless one of the barriers stands above it.
    void closeInScope(std::wstring_view tag, std::initializer_list<std::wstring_view> barriers)
    {
        // The walk stops at index 1, so the container is never closed. For example, [doc, ul, li,
        // b] with a new <li> skips b, finds li at index 2 and resizes to [doc, ul]. With [doc, ul,
        // li, ul], the inner ul is a barrier, so the new li nests inside it.
        for (size_t i = m_open.size(); i-- > 1;) {
            if (m_open[i]->tag() == tag) {
                m_open.resize(i);
                return;
            }
            if (isOneOf(m_open[i]->tag(), barriers))
                return;
        }
    }

    void closeElement(std::wstring_view tag)
    {
        // An end tag pops every element above the nearest matching one, so unclosed inner elements
        // end with it.
        for (size_t i = m_open.size(); i-- > 1;) {
            if (m_open[i]->tag() == tag) {
                m_open.resize(i);
                return;
            }
        }
        // An end tag without its start is dropped.
    }

    std::wstring_view m_html;
    size_t m_pos = 0;
    std::vector<Node*> m_open;
};

void escapeInto(std::wstring& out, std::wstring_view text, bool inAttribute)
{
    for (wchar_t c : text) {
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            // Inside double-quoted attribute values only '&', '"' and the non-breaking space need
            // escaping, so '<' and '>' stay as they are. In text, quotes stay as they are.
            out += inAttribute ? L"<" : L"&lt;";
            break;
        case L'>':
            out += inAttribute ? L">" : L"&gt;";
            break;
        case L'"':
            out += inAttribute ? L"&quot;" : L"\"";
            break;
        case 0xA0:
            out += L"&nbsp;";
            break;
        default:
            out += c;
        }
    }
}

// Gives a page the <html>, <head> and <body> a browser always has.
void completePage(Node& document)
{
    Node* html = nullptr;
    // Only top-level children are checked, and if there are several <html> elements the last one
    // is used.
    for (const auto& child : document.children()) {
        if (child->is(L"html"))
            html = child.get();
    }
    if (!html) {
        std::shared_ptr<Node> made = Node::makeElement(L"html");
        html = made.get();
        // Every top-level node, including comments and text, moves into the new <html> in order.
        while (!document.children().empty())
            made->appendChild(document.removeChild(0));
        document.appendChild(made);
    }
    Node* head = nullptr;
    Node* body = nullptr;
    for (const auto& child : html->children()) {
        if (child->is(L"head"))
            head = child.get();
        else if (child->is(L"body"))
            body = child.get();
    }
    if (!body) {
        std::shared_ptr<Node> made = Node::makeElement(L"body");
        body = made.get();
        // Moving a child out shifts the later ones down, so i only advances past a <head>. For
        // example, "<p>x" becomes html[p], then html[body[p]], and then html[head, body[p]].
        for (size_t i = 0; i < html->children().size();) {
            if (html->children()[i]->is(L"head"))
                ++i;
            else
                made->appendChild(html->removeChild(i));
        }
        html->appendChild(made);
    }
    if (!head)
        html->insertChild(0, Node::makeElement(L"head"));
}

} // namespace

bool isVoidElement(std::wstring_view tag)
{
    return isOneOf(tag, {L"area", L"base", L"br", L"col", L"embed", L"hr", L"img", L"input", L"link", L"meta",
                         L"param", L"source", L"track", L"wbr"});
}

std::vector<std::shared_ptr<Node>> parseHtmlFragment(std::wstring_view html)
{
    // The children are parsed under a throwaway div and then taken out, so the returned nodes have
    // no parent.
    const std::shared_ptr<Node> container = Node::makeElement(L"div");
    TreeBuilder(*container).parse(html);
    container->resetFormState();
    return container->takeChildren();
}

std::shared_ptr<Node> parseHtmlDocument(std::wstring_view html)
{
    std::shared_ptr<Node> document = Node::makeDocument();
    TreeBuilder(*document).parse(html);
    completePage(*document);
    document->resetFormState();
    return document;
}

void writeHtml(std::wstring& out, const Node& node)
{
    switch (node.kind()) {
    case Node::Kind::Document:
        out += node.innerHtml();
        return;
    case Node::Kind::Text:
        // Only script and style text is written verbatim, matching how readRawText stored it;
        // textarea and title text is escaped again.
        if (node.parent() && isRawText(node.parent()->tag()))
            out += node.text();
        else
            escapeInto(out, node.text(), false);
        return;
    case Node::Kind::Comment:
        out += L"<!--" + node.text() + L"-->";
        return;
    case Node::Kind::Element:
        break;
    }
    out += L'<' + node.tag();
    for (const Attribute& attribute : node.attributes()) {
        out += L' ' + attribute.name;
        // An attribute with an empty value is written as a bare name, so value="" and a boolean
        // flag produce the same text.
        if (!attribute.value.empty()) {
            out += L"=\"";
            escapeInto(out, attribute.value, true);
            out += L'"';
        }
    }
    out += L'>';
    // Void elements get no end tag, and any children they hold are not written.
    if (isVoidElement(node.tag()))
        return;
    for (const auto& child : node.children())
        writeHtml(out, *child);
    out += L"</" + node.tag() + L'>';
}

} // namespace fakedom
