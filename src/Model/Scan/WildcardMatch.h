#pragma once

#include <QStringView>

// Whether letter case counts when a pattern is matched.
enum class LetterCase
{
    // Characters compare as they stand: the caller has case-folded both texts
    // once, which the path filters do for every path of a scan.
    AsGiven,
    // Each pair of characters is compared case-folded.
    Ignored,
};

// Whole-text match where "*" is any run of characters (also none) and "?"
// exactly one. Greedy with one back-tracking point, so a text costs
// O(length of text x length of pattern) at worst and a pattern of many stars
// no recursion.
[[nodiscard]] bool wildcardMatch(QStringView pattern, QStringView text, LetterCase letterCase);
