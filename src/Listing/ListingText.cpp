#include "Listing/ListingText.h"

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
    while (p < text.size() && text[p] >= '0' && text[p] <= '9' && (maxDigits == 0 || p - digitsStart < maxDigits)) {
        const int digit = text[p] - '0';
        if (v > limit / 10 || (v == limit / 10 && digit > limit % 10))
            saturated = true;
        else
            v = v * 10 + digit;
        ++p;
    }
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
    return readNumber(text, pos, 0, value) ? value : 0;
}

int ListingText::toInt(std::string_view text)
{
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
            if (numberIndex >= result.numbers.size() || !readNumber(text, pos, width, value))
                return result;
            result.numbers[numberIndex++] = clampToInt(value);
        } else if (kind == 's') {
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
    result.complete = true;
    return result;
}
