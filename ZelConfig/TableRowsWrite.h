#pragma once
// Keeps the rows of a table body as the program last built them and, at each
// drawing, writes only the rows that changed: a row that is new goes in at
// its place, a row that went is taken out, a row whose content changed is
// written again, and the others are not touched. A list of many thousand
// devices thus costs the browser nothing while it stays as it is.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qv4/nt/NtHtmlElement.h"

// One row between the body's fixed rows: key names it for as long as it is
// listed; content is a digest of everything the row shows, so that equal
// contents draw the same row.
struct TableRow {
    std::int64_t key = 0;
    std::uint64_t content = 0;
    bool operator==(const TableRow&) const = default;
};

// The fixed rows above and below the listed ones: their HTML and how many
// rows each holds.
struct TableFrame {
    std::wstring head;
    int headRows = 0;
    std::wstring tail;
    int tailRows = 0;
};

// Appends the HTML of the row at index of the rows given to update.
using TableRowHtml = std::function<void(std::wstring& html, std::size_t index)>;

class TableRowsWrite {
public:
    // The most rows one drawing writes (new or changed), so that the
    // window goes on answering while a long list is drawn.
    static constexpr std::size_t kRowsPerDrawing = 5000;

    // Brings body to frame.head + rows + frame.tail. The whole body is
    // written at the first drawing, when the body is not the one drawn last
    // (a page loaded again), when rows kept their keys in another order, or
    // when the browser refused a change of one row. Nothing happens to a
    // null body. Rows past kRowsPerDrawing wait for the next update.
    void update(const qv4::NtHtmlElement& body, const TableFrame& frame, const std::vector<TableRow>& rows,
                const TableRowHtml& rowHtml);
    // The last update left rows to write.
    bool drawing() const { return m_drawing; }

private:
    void writeWhole(const qv4::NtHtmlElement& body, const TableFrame& frame, const std::vector<TableRow>& rows,
                    const TableRowHtml& rowHtml);
    bool writeChanges(const qv4::NtHtmlElement& body, const TableFrame& frame, const std::vector<TableRow>& rows,
                      const TableRowHtml& rowHtml);

    // The rows drawn last, the frame they were drawn in, and the mark left
    // on the body then.
    std::vector<TableRow> m_rows;
    std::uint64_t m_frame = 0;
    std::wstring m_mark;
    bool m_drawing = false;
};
