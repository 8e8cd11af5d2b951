#pragma once

#include <cstddef>
#include <string_view>

// Reads the columns of one listing line left to right, for the formats whose
// columns are found by the blanks between them (Unix, DOS/IIS, NetWare). Every read
// answers false when the line ends before the column's terminator: such a line
// does not fit its format and is skipped. Nothing reads outside the line.
class ColumnCursor
{
public:
    explicit ColumnCursor(std::string_view line, std::size_t position = 0)
        : m_line(line), m_pos(position < line.size() ? position : line.size())
    {
    }

    // A column up to the next blank; tabs inside it belong to it.
    [[nodiscard]] bool readToBlank(std::string_view &column) { return readUntil(column, false); }
    // A column up to the next blank or tab.
    [[nodiscard]] bool readToBlankOrTab(std::string_view &column) { return readUntil(column, true); }

    void skipBlanks()
    {
        while (m_pos < m_line.size() && m_line[m_pos] == ' ')
            ++m_pos;
    }
    void skipBlanksAndTabs()
    {
        while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t'))
            ++m_pos;
    }

    [[nodiscard]] bool atEnd() const { return m_pos >= m_line.size(); }
    [[nodiscard]] std::size_t position() const { return m_pos; }
    void seek(std::size_t position) { m_pos = position; }
    // The rest of the line without the blanks at its end; a name column.
    [[nodiscard]] std::string_view restWithoutTrailingBlanks() const
    {
        std::string_view rest = m_line.substr(m_pos);
        while (!rest.empty() && rest.back() == ' ')
            rest.remove_suffix(1);
        return rest;
    }

private:
    bool readUntil(std::string_view &column, bool tabEnds)
    {
        std::size_t end = m_pos;
        while (end < m_line.size() && m_line[end] != ' ' && !(tabEnds && m_line[end] == '\t'))
            ++end;
        if (end >= m_line.size())
            return false;
        column = m_line.substr(m_pos, end - m_pos);
        m_pos = end;
        return true;
    }

    std::string_view m_line;
    std::size_t m_pos = 0;
};
