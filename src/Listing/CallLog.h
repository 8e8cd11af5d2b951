#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The record of the operation in progress that the FTP component keeps and
// answers afterwards as its LastErrorText: information entries, error entries
// and named values. The LIST reader writes the name of the format it found, the
// error "Unrecognized directory listing" and, with the detail flag, what it read.
class CallLog
{
public:
    enum class Kind
    {
        Info,
        Error,
        Value,
    };

    struct Entry
    {
        Kind kind;
        std::string name; // empty for Info and Error
        std::string text;
    };

    void info(std::string_view text);
    void error(std::string_view text);
    void value(std::string_view name, std::string_view text);
    void value(std::string_view name, std::int64_t number);

    // A verbose log also takes the information that a quiet caller would leave out.
    [[nodiscard]] bool verbose() const { return m_verbose; }
    void setVerbose(bool verbose) { m_verbose = verbose; }

    [[nodiscard]] const std::vector<Entry> &entries() const { return m_entries; }
    [[nodiscard]] bool hasInfo(std::string_view text) const;
    [[nodiscard]] bool hasError(std::string_view text) const;
    // The first value of that name, or "" when there is none.
    [[nodiscard]] std::string valueOf(std::string_view name) const;

    // One line per entry: the text of Info, "Error: " before an Error, "name: value"
    // for a Value.
    [[nodiscard]] std::string text() const;
    void clear() { m_entries.clear(); }

private:
    std::vector<Entry> m_entries;
    bool m_verbose = false;
};
