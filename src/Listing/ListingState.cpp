#include "Listing/ListingState.h"

#include "Listing/ListingText.h"

void ListingState::clear()
{
    dirEntries.clear();
    entryNameIndex.clear();
}

void ListingState::indexEntryName(std::string_view name, std::size_t position)
{
    std::string key(name);
    entryNameIndex.insert_or_assign(key, position);
    std::string lower = ListingText::toLower(name);
    if (lower != key)
        entryNameIndex.try_emplace(std::move(lower), position);
}

void ListingState::appendEntry(FtpFileInfo &&entry)
{
    indexEntryName(entry.filename, dirEntries.size());
    dirEntries.push_back(std::move(entry));
}

bool ListingState::hasEntryName(std::string_view name) const
{
    return entryNameIndex.find(std::string(name)) != entryNameIndex.end();
}

long long ListingState::findEntry(std::string_view name) const
{
    auto it = entryNameIndex.find(std::string(name));
    if (it == entryNameIndex.end())
        it = entryNameIndex.find(ListingText::toLower(name));
    return it == entryNameIndex.end() ? -1 : static_cast<long long>(it->second);
}

bool ListingState::filterBySystReply(std::string_view systReply)
{
    return ListingText::contains(ListingText::toLower(systReply), "unix type: l8 version: bsd-44");
}
