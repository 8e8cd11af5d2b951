#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The lines of one LIST reply, which the format tests and parsers may change in
// place: a change made by one test is seen by every later test and by the parser
// (the tests trim and collapse lines, and the parsers rely on it).
//
// All lines live in one buffer, so a listing of a million lines costs one
// allocation for its text. A view answered by operator[] stays valid until
// replace() makes a line longer than it was.
class ListingLines
{
public:
    ListingLines() = default;

    // The data of a LIST reply, already UTF-8: every NUL becomes a blank and the text
    // is split at every LF. A CR before the LF stays at the end of its line until a
    // test or parser trims it; empty lines stay, and text ending in LF gives an empty
    // last line.
    [[nodiscard]] static ListingLines fromReply(std::string data);

    // The text given to TestParse: every CR LF pair becomes LF, then split at LF.
    [[nodiscard]] static ListingLines fromText(std::string_view text);

    // Lines as given (tests).
    [[nodiscard]] static ListingLines fromLines(const std::vector<std::string> &lines);

    [[nodiscard]] std::size_t size() const { return m_lines.size(); }
    [[nodiscard]] bool empty() const { return m_lines.empty(); }
    [[nodiscard]] std::string_view operator[](std::size_t i) const
    {
        return std::string_view(m_buffer.data() + m_lines[i].offset, m_lines[i].length);
    }

    // Removes blanks, tabs, CR and LF at both ends of line i.
    void trim(std::size_t i);
    // Removes blanks, tabs, CR and LF before line i and CR and LF after it: the
    // blanks at its end may belong to a name that ends the line.
    void trimKeepingTrailingBlanks(std::size_t i);
    // Tabs, CR and LF of line i become blanks and runs of blanks one blank.
    void collapse(std::size_t i);
    // Trim, then collapse: the form most tests and parsers read.
    void trimAndCollapse(std::size_t i);
    // Line i becomes `text` (which may be a view into these lines).
    void replace(std::size_t i, std::string_view text);

private:
    struct Span
    {
        std::size_t offset;
        std::size_t length;
    };

    void splitBuffer();

    std::string m_buffer;
    std::vector<Span> m_lines;
};
