#include "Model/Scan/WildcardMatch.h"

namespace {

template <typename SameCharacter> bool matchWithStars(QStringView pattern, QStringView text, SameCharacter same)
{
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype starP = -1;
    qsizetype starT = 0;
    while (t < text.size()) {
        // A star is a wildcard even where the text holds a "*" itself: taken
        // as a literal first, it would leave no point to back-track to.
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == u'?' || same(pattern[p], text[t]))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool wildcardMatch(QStringView pattern, QStringView text, LetterCase letterCase)
{
    if (letterCase == LetterCase::Ignored)
        return matchWithStars(pattern, text, [](QChar a, QChar b) { return a.toCaseFolded() == b.toCaseFolded(); });
    return matchWithStars(pattern, text, [](QChar a, QChar b) { return a == b; });
}
