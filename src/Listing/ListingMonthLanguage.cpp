#include "Listing/ListingMonthLanguage.h"

#include "Listing/LocalizedMonths.h"

#include <algorithm>
#include <span>

namespace {

// Serbian ls closes its abbreviations with a dot of its own ("дец."); the table
// holds them without it.
std::span<const LocalizedMonthMeaning> meaningsOf(std::string_view word)
{
    const std::span<const LocalizedMonthMeaning> meanings = localizedMonthMeanings(word);
    if (meanings.empty() && word.size() > 1 && word.back() == '.')
        return localizedMonthMeanings(word.substr(0, word.size() - 1));
    return meanings;
}

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

void ListingMonthLanguage::note(std::string_view word)
{
    // Consecutive lines often share their month: most notes end here.
    if (!m_words.empty() && m_words.back() == word)
        return;
    if (m_words.size() >= kMostWords || std::find(m_words.begin(), m_words.end(), word) != m_words.end())
        return;
    m_words.push_back(word);
}

int ListingMonthLanguage::wholeWordMonth(std::string_view word, int byPrefix, bool &fromTable)
{
    // Three letters are the whole prefix they were read by: only a longer word can
    // be another month there. Keeps English names off the table on every line.
    if (word.size() <= 3) {
        fromTable = false;
        return byPrefix;
    }
    const int whole = localizedMonthAbbreviation(word);
    fromTable = whole != 0 && whole != byPrefix;
    return fromTable ? whole : byPrefix;
}

bool ListingMonthLanguage::isAmbiguous(std::string_view word)
{
    const std::span<const LocalizedMonthMeaning> meanings = meaningsOf(word);
    // The table lists a word's meanings by month.
    return !meanings.empty() && meanings.front().month != meanings.back().month;
}

int ListingMonthLanguage::monthOf(std::string_view word) const
{
    LocaleSet fit;
    fit.fill(~std::uint64_t{0});
    bool told = false;
    for (const std::string_view other : m_words) {
        if (sameIgnoringAsciiCase(other, word))
            continue;
        const std::span<const LocalizedMonthMeaning> meanings = meaningsOf(other);
        if (meanings.empty())
            continue;
        LocaleSet any{};
        for (const LocalizedMonthMeaning &meaning : meanings) {
            const LocaleSet &locales = localizedMonthLocales(meaning.locales);
            for (std::size_t i = 0; i < any.size(); ++i)
                any[i] |= locales[i];
        }
        for (std::size_t i = 0; i < fit.size(); ++i)
            fit[i] &= any[i];
        told = true;
    }
    if (!told)
        return 0;
    int month = 0;
    for (const LocalizedMonthMeaning &meaning : meaningsOf(word)) {
        const LocaleSet &locales = localizedMonthLocales(meaning.locales);
        bool fits = false;
        for (std::size_t i = 0; i < fit.size(); ++i)
            fits |= (fit[i] & locales[i]) != 0;
        if (!fits)
            continue;
        if (month != 0 && month != meaning.month)
            return 0;
        month = meaning.month;
    }
    return month;
}
