/*
 * Holds one connection's parsed entries and a name index over them that is built lazily. Appending
 * touches only dirEntries; every lookup first calls indexAppendedEntries, which registers in order
 * the entries appended since the last lookup. m_indexedEntries records how far the index has got,
 * so clear() resets it together with the index. A name is registered as given and, when it has
 * ASCII capitals, also lower-cased.
 */
#include "Listing/ListingState.h"

#include "Listing/ListingText.h"

void ListingState::clear()
{
    dirEntries.clear();
    m_entryNameIndex.clear();
    m_indexedEntries = 0;
    unreadableLines = 0;
    firstUnreadableLine.clear();
}

void ListingState::noteUnreadableLine(std::string_view line)
{
    // Only the first unreadable line is stored; later ones are only counted.
    if (unreadableLines++ == 0)
        firstUnreadableLine = line;
}

namespace {

bool hasUpperCase(std::string_view name)
{
    for (char c : name)
        if (c >= 'A' && c <= 'Z')
            return true;
    return false;
}

// `lower` is scratch space, kept by the caller so that a million names do not
// cost a million allocations.
void registerName(EntryNameIndex &index, std::string_view name, std::size_t position, std::string &lower)
{
    // The exact name overwrites an earlier key, while the lower-cased form is added only when
    // absent. "Readme" at 0 then "README" at 1 map "readme" to 0.
    index.assign(name, position);
    // A name without ASCII capitals is already its own lower-cased form, so it takes one key.
    if (!hasUpperCase(name))
        return;
    lower.assign(name);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    index.insertIfAbsent(lower, position);
}

} // namespace

void ListingState::indexAppendedEntries() const
{
    if (m_indexedEntries > dirEntries.size()) {
        // dirEntries was emptied without clear(): start over.
        m_entryNameIndex.clear();
        m_indexedEntries = 0;
    }
    if (m_indexedEntries == dirEntries.size())
        return;
    // Keys are counted first so the index reserves once: one per new name, two when it has
    // capitals.
    std::size_t keys = m_entryNameIndex.size();
    for (std::size_t i = m_indexedEntries; i < dirEntries.size(); ++i)
        keys += hasUpperCase(dirEntries[i].filename) ? 2 : 1;
    m_entryNameIndex.reserve(keys);
    std::string lower;
    for (; m_indexedEntries < dirEntries.size(); ++m_indexedEntries)
        registerName(m_entryNameIndex, dirEntries[m_indexedEntries].filename, m_indexedEntries, lower);
}

void ListingState::indexEntryName(std::string_view name, std::size_t position)
{
    // Pending entries are registered first, so this registration comes after them and overrides
    // them by the same rules.
    indexAppendedEntries();
    std::string lower;
    registerName(m_entryNameIndex, name, position, lower);
}

void ListingState::appendEntry(FtpFileInfo &&entry)
{
    dirEntries.push_back(std::move(entry));
}

FtpFileInfo &ListingState::addEntry()
{
    return dirEntries.emplace_back();
}

const EntryNameIndex &ListingState::entryNameIndex() const
{
    indexAppendedEntries();
    return m_entryNameIndex;
}

bool ListingState::hasEntryName(std::string_view name) const
{
    return entryNameIndex().contains(name);
}

long long ListingState::findEntry(std::string_view name) const
{
    const EntryNameIndex &index = entryNameIndex();
    std::optional<std::size_t> position = index.find(name);
    // The lower-cased query finds "readme" for "README", and with it the lower-cased key of an
    // entry such as "Readme".
    if (!position)
        position = index.find(ListingText::toLower(name));
    return position ? static_cast<long long>(*position) : -1;
}

bool ListingState::filterBySystReply(std::string_view systReply)
{
    // The reply is lower-cased before the substring match, so its letter case does not matter.
    return ListingText::contains(ListingText::toLower(systReply), "unix type: l8 version: bsd-44");
}
