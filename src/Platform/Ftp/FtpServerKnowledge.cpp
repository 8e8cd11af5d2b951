/*
 * Merges what each connection has learned into one set of facts held under the mutex, and gives a
 * copy back only to a caller whose key equals the one last published.
 */
#include "Platform/Ftp/FtpServerKnowledge.h"

void FtpServerKnowledge::publish(const Key &key, const Facts &facts)
{
    std::lock_guard guard(m_lock);
    if (m_key != key) {
        // The settings changed during the run: what was known is about another log-in.
        m_key = key;
        m_facts = facts;
        return;
    }
    Facts &known = m_facts;
    // Refused sticks once any connection saw it; Taken only fills an Unknown and never overrides a
    // refusal.
    if (facts.pathListing == PathListing::Refused)
        known.pathListing = PathListing::Refused;
    else if (known.pathListing == PathListing::Unknown)
        known.pathListing = facts.pathListing;
    known.mlsdRefused = known.mlsdRefused || facts.mlsdRefused;
    if (facts.systAsked) {
        known.systAsked = true;
        known.filterByPattern = facts.filterByPattern;
    }
    if (facts.listFormat)
        known.listFormat = facts.listFormat;
    if (!facts.dateVerb.isEmpty())
        known.dateVerb = facts.dateVerb;
    known.epsvRefused = known.epsvRefused || facts.epsvRefused;
    // A refusal clears epsvWorks for good: with epsvWorks known true, a later publish with
    // epsvRefused true leaves it false.
    known.epsvWorks = !known.epsvRefused && (known.epsvWorks || facts.epsvWorks);
    known.utf8 = known.utf8 || facts.utf8;
}

std::optional<FtpServerKnowledge::Facts> FtpServerKnowledge::factsFor(const Key &key) const
{
    std::lock_guard guard(m_lock);
    if (m_key != key)
        return std::nullopt;
    return m_facts;
}
