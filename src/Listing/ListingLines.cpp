/*
 * Keeps a LIST reply's text in one shared buffer with a table of line spans over it, and lets
 * tests and parsers reshape single lines in place. Each factory fills m_buffer and then either
 * runs splitBuffer or writes the spans itself. trim, trimKeepingTrailingBlanks and collapse only
 * shrink a line inside its own bytes. replace appends a longer text at the buffer's end, so the
 * offsets of other lines never change.
 */
#include "Listing/ListingLines.h"

#include "Listing/ListingText.h"

#include <algorithm>
#include <cstring>

void ListingLines::splitBuffer()
{
    // Each LF ends a line and whatever follows the last LF is one more line. "a\nb\n" gives "a",
    // "b" and an empty line, and an empty buffer gives one empty line.
    m_lines.clear();
    const char *data = m_buffer.data();
    const std::size_t size = m_buffer.size();
    std::size_t start = 0;
    for (;;) {
        // When the text ends in LF, start equals size and the empty last line is added without a
        // search.
        const void *lf = start < size ? std::memchr(data + start, '\n', size - start) : nullptr;
        if (!lf) {
            m_lines.push_back({start, size - start});
            return;
        }
        const std::size_t end = static_cast<std::size_t>(static_cast<const char *>(lf) - data);
        m_lines.push_back({start, end - start});
        start = end + 1;
    }
}

ListingLines ListingLines::fromReply(std::string data)
{
    ListingLines lines;
    lines.m_buffer = std::move(data);
    // A NUL inside a name would cut it short in every C interface further on.
    char *bytes = lines.m_buffer.data();
    const std::size_t size = lines.m_buffer.size();
    for (std::size_t at = 0; at < size;) {
        void *nul = std::memchr(bytes + at, '\0', size - at);
        if (!nul)
            break;
        *static_cast<char *>(nul) = ' ';
        // The search resumes after the replaced byte, so each NUL is visited once.
        at = static_cast<std::size_t>(static_cast<char *>(nul) - bytes) + 1;
    }
    lines.splitBuffer();
    return lines;
}

ListingLines ListingLines::fromText(std::string_view text)
{
    ListingLines lines;
    lines.m_buffer.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly followed by LF is dropped: "a\r\r\nb" becomes "a\r\nb", whose first
        // line keeps one CR. A CR at the very end stays too.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        lines.m_buffer.push_back(text[i]);
    }
    lines.splitBuffer();
    return lines;
}

ListingLines ListingLines::fromLines(const std::vector<std::string> &source)
{
    ListingLines lines;
    for (const std::string &line : source) {
        // The spans are set here without splitBuffer, so a string holding an LF stays one line. An
        // empty vector gives no lines, whereas fromText on empty text gives one empty line.
        lines.m_lines.push_back({lines.m_buffer.size(), line.size()});
        lines.m_buffer += line;
    }
    return lines;
}

void ListingLines::trim(std::size_t i)
{
    const std::string_view line = (*this)[i];
    const std::string_view trimmed = ListingText::trim(line);
    // The offset moves by as much as ListingText::trim advanced the view's start; the bytes
    // skipped stay in the buffer unused.
    m_lines[i].offset += static_cast<std::size_t>(trimmed.data() - line.data());
    m_lines[i].length = trimmed.size();
}

void ListingLines::trimKeepingTrailingBlanks(std::size_t i)
{
    std::string_view line = (*this)[i];
    // CR and LF come off the end first, so "  a b \r" becomes "a b ".
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    std::size_t start = 0;
    while (start < line.size() && ListingText::isSpace(line[start]))
        ++start;
    m_lines[i].offset += start;
    m_lines[i].length = line.size() - start;
}

void ListingLines::collapse(std::size_t i)
{
    // The shortened text is written over the start of the line's own bytes; the bytes past the new
    // length stay unused.
    m_lines[i].length = ListingText::collapseInPlace(m_buffer.data() + m_lines[i].offset, m_lines[i].length);
}

void ListingLines::trimAndCollapse(std::size_t i)
{
    trim(i);
    collapse(i);
}

void ListingLines::replace(std::size_t i, std::string_view text)
{
    Span &span = m_lines[i];
    // Text that fits goes over the line's own bytes; memmove because it may overlap them.
    if (text.size() <= span.length) {
        std::memmove(m_buffer.data() + span.offset, text.data(), text.size());
        span.length = text.size();
        return;
    }
    // Longer than the old line: the text may point into m_buffer, which append may move.
    const std::string copy(text);
    // The old bytes are left in place; the buffer only grows at its end, so every other span's
    // offset stays valid.
    span.offset = m_buffer.size();
    span.length = copy.size();
    m_buffer += copy;
}
