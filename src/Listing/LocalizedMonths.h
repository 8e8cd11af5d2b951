#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// Month 1..12 of an abbreviated month name exactly as `ls -l` prints it under
// one of the C library's locales ("апр", "Nis", "tra", "Απρ", "เม.ย."), ASCII
// letters in either case; 0 for any other word, and for a name that means
// different months in different languages. Servers that run ls for LIST under
// their system's locale send these.
[[nodiscard]] int localizedMonthAbbreviation(std::string_view word);

// A set of the C library's locales, one bit each.
using LocaleSet = std::array<std::uint64_t, 6>;

// One month that an abbreviation means, and in which locales.
struct LocalizedMonthMeaning
{
    std::string_view name; // ASCII letters in lower case
    int month;
    std::uint16_t locales; // for localizedMonthLocales
};

// Every month `word` means under the C library's locales, ASCII letters in either
// case: one meaning for most names, several for one that different languages give
// different months (Croatian "lis" is October, Czech and Polish "lis" November).
// Empty for a word that is no such abbreviation.
[[nodiscard]] std::span<const LocalizedMonthMeaning> localizedMonthMeanings(std::string_view word);
[[nodiscard]] const LocaleSet &localizedMonthLocales(std::uint16_t set);
