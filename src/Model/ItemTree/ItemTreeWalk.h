#pragma once

#include "Model/ItemTree/FileItem.h"

#include <deque>
#include <type_traits>

// What a visit of one item tells the walk.
enum class WalkStep
{
    Continue,
    // The rest of the current folder's children are neither visited nor
    // descended into, and nor is the item just visited; the walk goes on with
    // the next queued folder.
    EndFolder,
};

// The order a run reads an item tree in: breadth-first from the root, the
// root first, then its children, then the children of each folder in the
// order the folders were met, every item once. A parent is always visited
// before anything below it, which the summary count relies on. What the
// root's visit returns ends nothing: the root has no folder to end.
//
// `visit(FileItem *)` returns nothing or a WalkStep. `enterFolder(FileItem *)`
// is called for each folder just before its children are visited, after the
// folder itself was; it may take children out of the folder (from the last
// to the first), and those are then neither visited nor descended into.
template <typename Visit, typename EnterFolder>
void walkItemTree(FileItem *root, Visit &&visit, EnterFolder &&enterFolder)
{
    visit(root);
    std::deque<FileItem *> queue{root};
    while (!queue.empty()) {
        FileItem *folder = queue.front();
        queue.pop_front();
        enterFolder(folder);
        for (FileItem *child : folder->children()) {
            if constexpr (std::is_void_v<decltype(visit(child))>) {
                visit(child);
            } else if (visit(child) == WalkStep::EndFolder) {
                break;
            }
            if (child->isDirectory())
                queue.push_back(child);
        }
    }
}

template <typename Visit> void walkItemTree(FileItem *root, Visit &&visit)
{
    walkItemTree(root, std::forward<Visit>(visit), [](FileItem *) {});
}
