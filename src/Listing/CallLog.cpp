/*
 * Appends entries in call order and answers each query by a linear scan from the front, so the
 * first matching entry wins.
 */
#include "Listing/CallLog.h"

void CallLog::info(std::string_view text)
{
    // Info and Error entries leave the name empty, and only Value entries carry one.
    m_entries.push_back({Kind::Info, {}, std::string(text)});
}

void CallLog::error(std::string_view text)
{
    m_entries.push_back({Kind::Error, {}, std::string(text)});
}

void CallLog::value(std::string_view name, std::string_view text)
{
    m_entries.push_back({Kind::Value, std::string(name), std::string(text)});
}

void CallLog::value(std::string_view name, std::int64_t number)
{
    // Numbers are kept as their decimal text, so -42 is stored as "-42" and valueOf gives it back
    // as that string.
    value(name, std::to_string(number));
}

bool CallLog::hasInfo(std::string_view text) const
{
    for (const Entry &e : m_entries)
        if (e.kind == Kind::Info && e.text == text)
            return true;
    return false;
}

bool CallLog::hasError(std::string_view text) const
{
    for (const Entry &e : m_entries)
        if (e.kind == Kind::Error && e.text == text)
            return true;
    return false;
}

std::string CallLog::valueOf(std::string_view name) const
{
    for (const Entry &e : m_entries)
        if (e.kind == Kind::Value && e.name == name)
            return e.text;
    // A Value that was recorded with empty text returns the same "" as a name that is absent.
    return {};
}

std::string CallLog::text() const
{
    std::string out;
    // An empty log yields an empty string; otherwise every line, the last included, ends in '\n'.
    for (const Entry &e : m_entries) {
        switch (e.kind) {
        case Kind::Info:
            out += e.text;
            break;
        case Kind::Error:
            out += "Error: ";
            out += e.text;
            break;
        case Kind::Value:
            out += e.name;
            out += ": ";
            out += e.text;
            break;
        }
        out += '\n';
    }
    return out;
}
