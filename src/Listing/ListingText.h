#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text rules that the format tests and the parsers share. All work on bytes of
// UTF-8 text; nothing reads outside the view it is given.
class ListingText
{
public:
    // Blanks, tabs, CR and LF removed at both ends.
    [[nodiscard]] static std::string_view trim(std::string_view text);
    [[nodiscard]] static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Tabs, CR and LF become blanks and every run of blanks becomes one blank,
    // written over `data`; answers the new length (never longer).
    [[nodiscard]] static std::size_t collapseInPlace(char *data, std::size_t length);
    static void collapse(std::string &text);

    // Fields of a line split at blanks: every blank ends a field, so two blanks in a
    // row give an empty field between them and a trailing blank an empty last field.
    // An empty line gives no field. Lines are collapsed first wherever the format says so.
    [[nodiscard]] static std::vector<std::string_view> splitFields(std::string_view line) { return splitAt(line, ' '); }
    // The same for any one separator ("22-NOV-1994" at '-').
    [[nodiscard]] static std::vector<std::string_view> splitAt(std::string_view text, char separator);

    [[nodiscard]] static bool contains(std::string_view text, std::string_view part)
    {
        return text.find(part) != std::string_view::npos;
    }
    [[nodiscard]] static bool containsChar(std::string_view text, char c)
    {
        return text.find(c) != std::string_view::npos;
    }
    // True when `field` begins with `open` and ends with `close` ("[SYSTEM]", "(RWED,RE)").
    [[nodiscard]] static bool bracketed(std::string_view field, char open, char close)
    {
        return !field.empty() && field.front() == open && field.back() == close;
    }
    // True when every character is a digit; an empty text counts as digits only.
    [[nodiscard]] static bool isDigitsOnly(std::string_view text);
    // True when every character is a blank or a tab; so is an empty text.
    [[nodiscard]] static bool isBlankOnly(std::string_view text);

    // ASCII letters lowered; other bytes (UTF-8 sequences among them) unchanged.
    [[nodiscard]] static std::string toLower(std::string_view text);

    // A decimal number as servers write it: leading blanks and tabs and one sign are
    // allowed, the digits up to the first other character give the value, a text
    // without digits gives 0. Values beyond the type saturate instead of wrapping.
    [[nodiscard]] static std::int64_t toInt64(std::string_view text);
    [[nodiscard]] static int toInt(std::string_view text);

    // The result of scan: numbers and texts in the order of their conversions.
    struct Scanned
    {
        bool complete = false; // every conversion of the pattern was read
        int count = 0;         // conversions read, numbers and texts together
        std::array<int, 8> numbers{};
        std::array<std::string_view, 2> texts{};
    };

    // Reads `text` by a fixed pattern: "%d" one integer (leading blanks and one sign
    // allowed), "%02d" an integer of at most two digits, "%04d" of at most four,
    // "%3s" the next three characters whatever they are, and any other character of
    // the pattern must match itself. Reading stops at the first conversion or
    // character that fails. At most eight numbers and two texts per pattern.
    [[nodiscard]] static Scanned scan(std::string_view text, std::string_view pattern);

    // The columns a terminal gives UTF-8 text, as ls counts them when it pads its
    // columns: East Asian wide characters take two, combining marks none, every other
    // character one. A byte that starts no character counts as one.
    [[nodiscard]] static std::size_t displayWidth(std::string_view text);

    // A line of one word and the number 0 ("total 0", "insgesamt 0", "итого 0",
    // "合計 0"): all that ls writes for an empty folder, its total in the language of
    // its locale. A folder with entries has a total above 0 (blocks in use).
    [[nodiscard]] static bool isEmptyFolderTotal(std::string_view line);
};
