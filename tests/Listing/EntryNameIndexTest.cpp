/*
 * Checks a table from names to entry indexes. assign overwrites an existing value, insertIfAbsent
 * keeps the first one, and lookup matches every byte exactly, including embedded NULs and trailing
 * blanks. A hundred thousand keys must keep their latest values through the table's growth.
 */
#include "Listing/EntryNameIndex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EntryNameIndexTable, AssignReplacesAndInsertIfAbsentKeeps)
{
    EntryNameIndex index;
    EXPECT_FALSE(index.find("a"));
    index.assign("a", 1);
    index.assign("a", 2);
    index.insertIfAbsent("a", 3);
    index.insertIfAbsent("b", 4);
    index.insertIfAbsent("b", 5);
    index.assign("", 6); // an empty name is a key like any other
    EXPECT_EQ(index.find("a"), 2u);
    EXPECT_EQ(index.find("b"), 4u);
    EXPECT_EQ(index.find(""), 6u);
    EXPECT_FALSE(index.find("c"));
    EXPECT_FALSE(index.find("a "));
    EXPECT_EQ(index.size(), 3u);
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_FALSE(index.find("a"));
}

TEST(EntryNameIndexTable, KeepsEveryKeyThroughGrowth)
{
    EntryNameIndex index;
    const std::size_t count = 100000;
    for (std::size_t i = 0; i < count; ++i)
        index.assign("name " + std::to_string(i), i);
    for (std::size_t i = 0; i < count; i += 2)
        index.assign("name " + std::to_string(i), i + count); // every other one moves
    ASSERT_EQ(index.size(), count);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(index.find("name " + std::to_string(i)), i % 2 ? i : i + count) << i;
    EXPECT_FALSE(index.find("name " + std::to_string(count)));
    // Keys that differ only in bytes a careless hash might skip.
    index.assign(std::string("x\0y", 3), 7);
    EXPECT_FALSE(index.find(std::string("x\0z", 3)));
    EXPECT_EQ(index.find(std::string("x\0y", 3)), 7u);
}

} // namespace
