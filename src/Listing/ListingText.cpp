/*
 * Text helpers that the listing tests and parsers share: trimming and blank collapsing, splitting,
 * digit and blank checks, ASCII lower-casing, saturating number reads, a small pattern matcher and
 * a column count for UTF-8 text. The views that trim, splitAt and scan return point into the
 * caller's text and last only as long as it does. Number reads never report failure: text with no
 * digits gives 0, and overflow clamps to the limits of the result type.
 */
#include "Listing/ListingText.h"

#include <iterator>
#include <limits>

std::string_view ListingText::trim(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::size_t ListingText::collapseInPlace(char *data, std::size_t length)
{
    std::size_t out = 0;
    bool lastWasBlank = false;
    // Each run of space characters becomes one blank, so "a\t \tb" gives "a b", and a leading or
    // trailing run stays as one blank. out never passes i, so each byte is read before it can be
    // overwritten.
    for (std::size_t i = 0; i < length; ++i) {
        const char c = data[i];
        if (isSpace(c)) {
            if (!lastWasBlank)
                data[out++] = ' ';
            lastWasBlank = true;
        } else {
            data[out++] = c;
            lastWasBlank = false;
        }
    }
    return out;
}

void ListingText::collapse(std::string &text)
{
    text.resize(collapseInPlace(text.data(), text.size()));
}

std::vector<std::string_view> ListingText::splitAt(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    // Empty text gives no parts, "a," gives "a" and an empty part, and "," gives two empty parts.
    if (text.empty())
        return parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool ListingText::isDigitsOnly(std::string_view text)
{
    // Empty text answers true here, and likewise in isBlankOnly.
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool ListingText::isBlankOnly(std::string_view text)
{
    for (char c : text)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

std::string ListingText::toLower(std::string_view text)
{
    std::string lower(text);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

namespace {

// Reads one integer at text[pos], allowing leading blanks and tabs and one sign,
// at most `maxDigits` digits (0: no limit). Moves pos past what it read; false
// (pos unchanged) when there is no digit.
bool readNumber(std::string_view text, std::size_t &pos, std::size_t maxDigits, std::int64_t &value)
{
    std::size_t p = pos;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    const std::size_t digitsStart = p;
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t v = 0;
    bool saturated = false;
    // maxDigits counts digits only, not blanks or the sign: "  -12345" with maxDigits 3 reads -123
    // and leaves pos at the '4'.
    while (p < text.size() && text[p] >= '0' && text[p] <= '9' && (maxDigits == 0 || p - digitsStart < maxDigits)) {
        const int digit = text[p] - '0';
        // Once a digit would pass INT64_MAX the value stops growing but digits are still consumed.
        // "99999999999999999999" reads as INT64_MAX, and with a minus sign as INT64_MIN.
        if (v > limit / 10 || (v == limit / 10 && digit > limit % 10))
            saturated = true;
        else
            v = v * 10 + digit;
        ++p;
    }
    // Blanks or a sign without digits leave pos unchanged, because p is copied back only on
    // success.
    if (p == digitsStart)
        return false;
    if (saturated)
        v = negative ? std::numeric_limits<std::int64_t>::min() : limit;
    else if (negative)
        v = -v;
    value = v;
    pos = p;
    return true;
}

int clampToInt(std::int64_t v)
{
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

} // namespace

std::int64_t ListingText::toInt64(std::string_view text)
{
    std::size_t pos = 0;
    std::int64_t value = 0;
    // Only the leading number counts: "12abc" gives 12, "abc" gives 0.
    return readNumber(text, pos, 0, value) ? value : 0;
}

int ListingText::toInt(std::string_view text)
{
    // Values beyond int are clamped, not truncated: "3000000000" gives INT_MAX.
    return clampToInt(toInt64(text));
}

ListingText::Scanned ListingText::scan(std::string_view text, std::string_view pattern)
{
    Scanned result;
    std::size_t pos = 0;
    std::size_t numberIndex = 0;
    std::size_t textIndex = 0;
    std::size_t p = 0;
    while (p < pattern.size()) {
        if (pattern[p] != '%') {
            // Literal pattern characters, blanks included, must match exactly. On a mismatch the
            // result is returned with count set to the conversions done so far and complete false;
            // what was already read stays filled.
            if (pos >= text.size() || text[pos] != pattern[p])
                return result;
            ++pos;
            ++p;
            continue;
        }
        // A conversion: "%d", "%0Nd", "%Nd" or "%Ns".
        ++p;
        std::size_t width = 0;
        while (p < pattern.size() && pattern[p] >= '0' && pattern[p] <= '9')
            width = width * 10 + static_cast<std::size_t>(pattern[p++] - '0');
        if (p >= pattern.size())
            return result;
        const char kind = pattern[p++];
        if (kind == 'd') {
            std::int64_t value = 0;
            // The number goes through readNumber, so blanks and a sign are accepted inside a %d.
            // Once the fixed number slots are full, the scan stops at that conversion.
            if (numberIndex >= result.numbers.size() || !readNumber(text, pos, width, value))
                return result;
            result.numbers[numberIndex++] = clampToInt(value);
        } else if (kind == 's') {
            // "%s" without a width takes exactly one character, and "%Ns" exactly N characters of
            // any kind, blanks included. scan("12:ab", "%d:%2s") gives 12 and "ab" with count 2.
            const std::size_t n = width == 0 ? 1 : width;
            if (textIndex >= result.texts.size() || text.size() - pos < n)
                return result;
            result.texts[textIndex++] = text.substr(pos, n);
            pos += n;
        } else {
            return result;
        }
        ++result.count;
    }
    // Text left after the pattern is not checked, so "12:abc" with "%d:%2s" is complete too.
    result.complete = true;
    return result;
}

namespace {

struct CodeRange
{
    char32_t first;
    char32_t last;
};

// Combining marks of the scripts whose locales write ls month names and names.
constexpr CodeRange kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06ED}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x0900, 0x0902}, {0x093A, 0x093A},
    {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0981, 0x0981},
    {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD}, {0x09E2, 0x09E3}, {0x0A01, 0x0A02}, {0x0A3C, 0x0A3C},
    {0x0A41, 0x0A51}, {0x0A70, 0x0A71}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC8}, {0x0ACD, 0x0ACD},
    {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F}, {0x0B41, 0x0B44}, {0x0B4D, 0x0B4D}, {0x0B82, 0x0B82},
    {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD}, {0x0C00, 0x0C00}, {0x0C3E, 0x0C40}, {0x0C46, 0x0C56}, {0x0CBC, 0x0CBC},
    {0x0CCC, 0x0CCD}, {0x0D41, 0x0D44}, {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA}, {0x0DD2, 0x0DD6}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F71, 0x0F7E},
    {0x0F80, 0x0F84}, {0x102D, 0x1030}, {0x1032, 0x1037}, {0x1039, 0x103A}, {0x17B4, 0x17B5}, {0x17B7, 0x17BD},
    {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

constexpr CodeRange kWide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

// The ranges are inclusive and searched one by one, so the tables need no order.
bool inRanges(char32_t c, const CodeRange *begin, const CodeRange *end)
{
    for (const CodeRange *r = begin; r != end; ++r)
        if (c >= r->first && c <= r->last)
            return true;
    return false;
}

} // namespace

std::size_t ListingText::displayWidth(std::string_view text)
{
    // Most lines are ASCII up to their names: a column a byte.
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80)
        ++ascii;
    if (ascii == text.size())
        return ascii;
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++width;
            ++i;
            continue;
        }
        // The lead byte gives the sequence length; a stray continuation byte (0x80 to 0xBF) counts
        // as a one-byte sequence.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t c = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : length == 2 ? lead & 0x1F : lead;
        std::size_t j = 1;
        // Decoding stops at the first byte that is not of the form 10xxxxxx or at the end of the
        // text.
        for (; j < length && i + j < text.size() && (static_cast<unsigned char>(text[i + j]) & 0xC0) == 0x80; ++j)
            c = (c << 6) | (static_cast<unsigned char>(text[i + j]) & 0x3F);
        i += j;
        // A stray byte or cut sequence counts one column and consumes only the bytes read. A whole
        // sequence counts 0 in kZeroWidth, 2 in kWide, else 1: "aé" (é is C3 A9, U+00E9) gives 2.
        if (length == 1 || j != length)
            ++width;
        else if (inRanges(c, std::begin(kZeroWidth), std::end(kZeroWidth)))
            continue;
        else
            width += inRanges(c, std::begin(kWide), std::end(kWide)) ? 2 : 1;
    }
    return width;
}

bool ListingText::isEmptyFolderTotal(std::string_view line)
{
    // True only for one digit-free word, blanks, then exactly "0", as in "total 0". "total 0 x",
    // "total0" and "0" give false.
    line = trim(line);
    const std::size_t blank = line.find_first_of(" \t");
    if (blank == std::string_view::npos || blank == 0)
        return false;
    const std::string_view word = line.substr(0, blank);
    const std::string_view number = trim(line.substr(blank));
    for (char c : word)
        if (c >= '0' && c <= '9')
            return false;
    return number == "0";
}
