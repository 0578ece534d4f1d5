#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

namespace qv4 {

// Marks the end of the text as the last item of a TextCursor::scan pattern.
struct ScanEnd {};
inline constexpr ScanEnd scanEnd{};

// Two characters are equal when they are the same unit, or when a is an ASCII
// letter and b the same letter in the other case.
template <typename Char>
bool charEqualsNoCase(Char a, Char b);

// A current and an end position over narrow or wide text that it does not
// own; not NUL-terminated, possibly empty. Cursors are small values: to try
// several parses of one text, copy the cursor for each attempt.
//
// An operation that gives false leaves the cursor where it was; one that gives
// true has consumed exactly what it matched (parseTagged and scan excepted,
// see there). Literals are NUL-terminated; characters compare as units, and
// only the NoCase operations fold case, for ASCII letters only.
//
// The searches give a sub-cursor: the null cursor {null, null} when nothing
// is found (isNull), so that a match at the very end, {end, end}, is told
// apart from none; both are empty.
template <typename Char>
class TextCursor {
public:
    TextCursor() = default;
    // Over a NUL-terminated text; the null cursor for a null pointer.
    TextCursor(const Char* text);
    TextCursor(const Char* begin, const Char* end) : m_cur(begin), m_end(end) {}

    const Char* begin() const { return m_cur; }
    const Char* end() const { return m_end; }
    size_t size() const { return static_cast<size_t>(m_end - m_cur); }
    bool isEmpty() const { return m_cur == m_end; }
    bool isNull() const { return m_cur == nullptr; }
    std::basic_string<Char> toString() const { return std::basic_string<Char>(m_cur, m_end); }

    // Matching and comparison.
    bool skipChar(Char c);
    bool skipLiteral(const Char* literal);
    bool startsWith(const Char* literal) const;
    bool startsWithNoCase(const Char* literal) const;
    bool endsWith(const Char* literal) const;
    bool endsWithChar(Char c) const;
    bool equals(const Char* literal) const;
    bool equalsNoCase(const Char* literal) const;

    // Searching: the leftmost occurrence, except afterLast.
    TextCursor afterLast(Char c) const;
    TextCursor afterFirst(const Char* literal) const;
    // The range of the literal's first occurrence; null when absent or empty.
    TextCursor find(const Char* literal) const;
    TextCursor findRange(TextCursor wanted) const;
    // The field before the first delimiter; the cursor then stands at the
    // delimiter, which is not consumed. False for an empty or absent
    // delimiter, or an empty text.
    bool readUntil(TextCursor& field, const Char* delimiter);
    // readUntil, then the delimiter is consumed and must end the text.
    bool readFieldToEnd(TextCursor& field, const Char* delimiter);

    // Integers in bases 2 to 36: at least one digit, digits up to the first
    // other character, and a value that overflows its type fails. Signed
    // forms take one optional '+' or '-'.
    bool parseUInt8(uint8_t& value, uint8_t base = 10);
    bool parseUInt16(uint16_t& value, uint8_t base = 10);
    bool parseUInt32(uint32_t& value, uint8_t base = 10);
    bool parseUInt64(uint64_t& value, uint8_t base = 10);
    bool parseInt32(int32_t& value, uint8_t base = 10);
    bool parseInt64(int64_t& value, uint8_t base = 10);
    // The whole text is one hexadecimal number.
    bool parseHexField(uint8_t& value);
    bool parseHexField(uint32_t& value);

    // A decimal number as users type it, wide cursors only: an optional
    // leading sign, digits with one '.' or ',' as the decimal separator, and
    // an optional exponent ('e' or 'E', optional sign, digits). Up to 16
    // significant digits count; a NUL ends the number and is consumed.
    // Fails without a digit, on an exponent without digits or beyond 32
    // bits, and when the value would overflow a double.
    bool parseDouble(double& value);

    // The whole text as literal '@' address '#' index, as in "?LOG@3#100".
    // Consumes as it goes, so a failure may leave the cursor anywhere in
    // the text; on success it stands after the address.
    bool parseTagged(const Char* literal, uint8_t& address, uint16_t& index);
    // The same with a signed 32-bit index; on success at the end of the text.
    bool parseTagged(const Char* literal, uint8_t& address, int32_t& index);
    // The whole text as literal '@' address.
    bool parseTagged(const Char* literal, uint8_t& address);

    // Reads a pattern of items in order: a literal, a text field (an out
    // TextCursor, read up to the next item, which must be a literal), a
    // decimal number (an out uint8_t, uint16_t, uint32_t, uint64_t, int32_t
    // or int64_t) or scanEnd. True only when every item matched. Consumes as
    // it goes, so scan a copy of the cursor:
    //
    //     TextCursor<char> rest = text, doneEvent, flag;
    //     rest.scan(";", doneEvent, ";", flag, "}", scanEnd);
    template <typename... Items>
    bool scan(Items&&... items);

private:
    template <typename UInt>
    bool parseUnsigned(UInt& value, uint8_t base);
    template <typename Int>
    bool parseSigned(Int& value, uint8_t base);
    template <typename UInt>
    bool parseWholeHex(UInt& value);
    // Reads '#' and the index to the end of the text.
    template <typename Index>
    bool parseIndexToEnd(Index& index);

    template <typename Item>
    bool scanNumber(Item& number);
    template <typename Item, typename... Rest>
    bool scanItems(Item&& item, Rest&&... rest);
    bool scanItems() { return true; }

    const Char* m_cur = nullptr;
    const Char* m_end = nullptr;
};

template <typename Char>
template <typename Item>
bool TextCursor<Char>::scanNumber(Item& number)
{
    using T = std::remove_cvref_t<Item>;
    if constexpr (std::is_same_v<T, uint8_t>)
        return parseUInt8(number);
    else if constexpr (std::is_same_v<T, uint16_t>)
        return parseUInt16(number);
    else if constexpr (std::is_same_v<T, uint32_t>)
        return parseUInt32(number);
    else if constexpr (std::is_same_v<T, uint64_t>)
        return parseUInt64(number);
    else if constexpr (std::is_same_v<T, int32_t>)
        return parseInt32(number);
    else if constexpr (std::is_same_v<T, int64_t>)
        return parseInt64(number);
    else
        static_assert(sizeof(T) == 0, "not a scan item");
}

template <typename Char>
template <typename Item, typename... Rest>
bool TextCursor<Char>::scanItems(Item&& item, Rest&&... rest)
{
    using T = std::decay_t<Item>;
    bool matched = false;
    if constexpr (std::is_same_v<T, ScanEnd>) {
        matched = isEmpty();
    } else if constexpr (std::is_same_v<T, const Char*> || std::is_same_v<T, Char*>) {
        matched = skipLiteral(item);
    } else if constexpr (std::is_same_v<T, TextCursor>) {
        static_assert(!std::is_const_v<std::remove_reference_t<Item>>, "a text field is an out cursor");
        static_assert(sizeof...(Rest) > 0, "a text field must be followed by a literal");
        const auto& next = std::get<0>(std::forward_as_tuple(rest...));
        static_assert(std::is_same_v<std::decay_t<decltype(next)>, const Char*> ||
                          std::is_same_v<std::decay_t<decltype(next)>, Char*>,
                      "a text field must be followed by a literal");
        matched = readUntil(item, next);
    } else {
        static_assert(!std::is_const_v<std::remove_reference_t<Item>>, "a number is an out value");
        matched = scanNumber(item);
    }
    return matched && scanItems(std::forward<Rest>(rest)...);
}

template <typename Char>
template <typename... Items>
bool TextCursor<Char>::scan(Items&&... items)
{
    return scanItems(std::forward<Items>(items)...);
}

template <>
bool TextCursor<wchar_t>::parseDouble(double& value);

extern template class TextCursor<char>;
extern template class TextCursor<wchar_t>;
extern template bool charEqualsNoCase<char>(char, char);
extern template bool charEqualsNoCase<wchar_t>(wchar_t, wchar_t);

}  // namespace qv4
