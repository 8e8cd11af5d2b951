#pragma once

#include <string_view>

// Month 1..12 of an abbreviated month name exactly as `ls -l` prints it under
// one of the C library's locales ("апр", "Nis", "tra", "Απρ", "เม.ย."), ASCII
// letters in either case; 0 for any other word, and for a name that means
// different months in different languages. Servers that run ls for LIST under
// their system's locale send these.
[[nodiscard]] int localizedMonthAbbreviation(std::string_view word);
