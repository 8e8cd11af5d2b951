#pragma once

// The order a run reads an item tree in: breadth-first from the root, every
// item visited once, the root first.

#include "Model/FileItem.h"

#include <deque>

template <typename Visit> void walk(FileItem *root, Visit visit)
{
    std::deque<FileItem *> queue{root};
    visit(root);
    while (!queue.empty()) {
        FileItem *folder = queue.front();
        queue.pop_front();
        for (FileItem *child : folder->children()) {
            visit(child);
            if (child->isDirectory())
                queue.push_back(child);
        }
    }
}
