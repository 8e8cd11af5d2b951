#pragma once

#include <string_view>
#include <vector>

// The month abbreviations one listing's dates use, from the locale table of the C
// library. A listing comes from one server, written by ls in one language, so a word
// that means different months in different languages (Turkish "Kas" is November,
// Croatian "lis" October where Czech "lis" is November) means the month it has in
// the locales that all the listing's other month words fit.
class ListingMonthLanguage
{
public:
    // A month word of one of the listing's dates, as the locale table knows it.
    // Words are kept as views into the listing, which outlives this.
    void note(std::string_view word);

    // The month of a word that the names servers print read by its first letters:
    // the locale table's, where it knows the whole word as another month ("Meith",
    // Irish June, begins like Dutch "mei"; Finnish "marras", November, like
    // "mar"); otherwise `byPrefix`. `fromTable` tells that the table's month won.
    [[nodiscard]] static int wholeWordMonth(std::string_view word, int byPrefix, bool &fromTable);

    // Whether the locale table gives `word` more than one month.
    [[nodiscard]] static bool isAmbiguous(std::string_view word);

    // The month `word` means in the locales that every other noted word fits; 0
    // when they do not tell: no other word noted, or those locales give `word` no
    // month or more than one.
    [[nodiscard]] int monthOf(std::string_view word) const;

private:
    // A language has at most 24 abbreviations (standalone and in a date); beyond
    // this the listing is no single language and more words tell nothing.
    static constexpr std::size_t kMostWords = 64;
    std::vector<std::string_view> m_words;
};
