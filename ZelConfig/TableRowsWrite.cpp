#include "ZelConfig/TableRowsWrite.h"

#include <algorithm>
#include <unordered_map>

#include "ZelConfig/Digest64.h"
#include "ZelConfig/ElementCollection.h"
#include "qv4/core/NumberText.h"

namespace {

// The attribute that ties a body to the drawing whose rows are kept.
constexpr wchar_t kDrawingAttribute[] = L"data-rows";

// Each whole drawing leaves a mark of its own (user-interface thread only).
std::uint64_t g_drawings = 0;

std::uint64_t frameDigest(const TableFrame& frame)
{
    return Digest64()
        .add(frame.head)
        .add(static_cast<std::uint64_t>(frame.headRows))
        .add(frame.tail)
        .add(static_cast<std::uint64_t>(frame.tailRows))
        .value();
}

qv4::ComPtr<IHTMLElementCollection> childrenOf(const qv4::NtHtmlElement& body)
{
    qv4::ComPtr<IDispatch> children;
    if (FAILED(body->get_children(children.put())) || !children)
        return {};
    return qv4::ComPtr<IHTMLElementCollection>(children);
}

// One change of the body, at a row drawn before (its place among the
// body's children) that it replaces, removes, or puts new rows in front of.
struct RowChange {
    enum Kind { Replace, Remove, InsertBefore, Append };
    Kind kind;
    long child;
    std::wstring html;
};

} // namespace

void TableRowsWrite::update(const qv4::NtHtmlElement& body, const TableFrame& frame, const std::vector<TableRow>& rows,
                            const TableRowHtml& rowHtml)
{
    if (!body)
        return;
    const bool drawnHere = !m_mark.empty() && body.getAttribute(kDrawingAttribute) == m_mark &&
                           m_frame == frameDigest(frame);
    if (drawnHere && rows == m_rows) {
        m_drawing = false;
        return;
    }
    if (!drawnHere || !writeChanges(body, frame, rows, rowHtml))
        writeWhole(body, frame, rows, rowHtml);
}

void TableRowsWrite::writeWhole(const qv4::NtHtmlElement& body, const TableFrame& frame,
                                const std::vector<TableRow>& rows, const TableRowHtml& rowHtml)
{
    const std::size_t count = std::min(rows.size(), kRowsPerDrawing);
    std::wstring html = frame.head;
    for (std::size_t i = 0; i < count; ++i)
        rowHtml(html, i);
    html += frame.tail;
    m_mark.clear();
    m_rows.clear();
    m_drawing = false;
    if (FAILED(body.setInnerHtml(html)))
        return;
    m_mark = qv4::decimalText(++g_drawings);
    if (FAILED(body.setAttribute(kDrawingAttribute, m_mark))) {
        m_mark.clear();
        return;
    }
    m_rows.assign(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(count));
    m_frame = frameDigest(frame);
    m_drawing = count < rows.size();
}

// False, with the body perhaps changed in part, when the whole body is to
// be written: the rows drawn came in another order, the body holds other
// rows than those drawn, or the browser refused a change.
bool TableRowsWrite::writeChanges(const qv4::NtHtmlElement& body, const TableFrame& frame,
                                  const std::vector<TableRow>& rows, const TableRowHtml& rowHtml)
{
    std::unordered_map<std::int64_t, std::size_t> drawnAt;
    drawnAt.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        drawnAt.emplace(m_rows[i].key, i);
    std::vector<bool> stays(m_rows.size(), false);
    for (const TableRow& row : rows) {
        const auto found = drawnAt.find(row.key);
        if (found != drawnAt.end()) {
            if (stays[found->second])
                return false; // the same key twice
            stays[found->second] = true;
        }
    }

    // Walks the new rows along the drawn ones: a drawn row no longer listed
    // goes; a new row goes in front of the next drawn row that stays (or
    // of the tail); a drawn row that stays is written again if it changed.
    // Rows past this drawing's share wait for the next one: a new row is
    // left out, a changed row stays as it was drawn.
    std::vector<RowChange> changes;
    std::vector<TableRow> drawn;
    drawn.reserve(rows.size());
    std::size_t budget = kRowsPerDrawing;
    const long firstRow = frame.headRows;
    std::size_t next = 0; // the next drawn row not yet passed
    std::wstring run;     // new rows waiting for their place
    const auto passRemoved = [&] {
        for (; next < m_rows.size() && !stays[next]; ++next)
            changes.push_back({RowChange::Remove, firstRow + static_cast<long>(next), {}});
    };
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const auto found = drawnAt.find(rows[j].key);
        if (found == drawnAt.end()) {
            if (budget > 0) {
                --budget;
                rowHtml(run, j);
                drawn.push_back(rows[j]);
            }
            continue;
        }
        passRemoved();
        if (found->second != next)
            return false; // kept rows in another order
        const long child = firstRow + static_cast<long>(next);
        if (!run.empty())
            changes.push_back({RowChange::InsertBefore, child, std::move(run)});
        run.clear();
        if (rows[j] == m_rows[next] || budget == 0) {
            drawn.push_back(m_rows[next]);
        } else {
            --budget;
            std::wstring html;
            rowHtml(html, j);
            changes.push_back({RowChange::Replace, child, std::move(html)});
            drawn.push_back(rows[j]);
        }
        ++next;
    }
    passRemoved();
    if (!run.empty()) {
        const long tail = firstRow + static_cast<long>(m_rows.size());
        changes.push_back({frame.tailRows > 0 ? RowChange::InsertBefore : RowChange::Append, tail, std::move(run)});
    }

    // Every row changed is found before the first change: the browser's
    // list of children follows each change.
    const qv4::ComPtr<IHTMLElementCollection> children = childrenOf(body);
    long count = 0;
    if (!children || FAILED(children->get_length(&count)) ||
        count != firstRow + static_cast<long>(m_rows.size()) + frame.tailRows)
        return false;
    std::vector<qv4::NtHtmlElement> elements;
    elements.reserve(changes.size());
    for (const RowChange& change : changes) {
        elements.push_back(change.kind == RowChange::Append ? qv4::NtHtmlElement()
                                                             : collectionElementAt(children, change.child));
        if (change.kind != RowChange::Append && !elements.back())
            return false;
    }
    // From here on the body is no longer what was drawn until all is done.
    m_rows.clear();
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const RowChange& change = changes[i];
        HRESULT result = S_OK;
        switch (change.kind) {
        case RowChange::Replace:
            result = elements[i].setOuterHtml(change.html);
            break;
        case RowChange::Remove:
            result = elements[i].setOuterHtml(L"");
            break;
        case RowChange::InsertBefore:
            result = elements[i].insertHtmlBeforeBegin(change.html);
            break;
        case RowChange::Append:
            result = body.insertHtmlBeforeEnd(change.html);
            break;
        }
        if (FAILED(result))
            return false;
    }
    m_rows = std::move(drawn);
    m_drawing = !(m_rows == rows);
    return true;
}
