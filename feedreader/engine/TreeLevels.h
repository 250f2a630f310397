// Levels of a tree-view control's items, for the feed reader's trees, whose files are read back
// only to a bounded depth: a tree keeps within the bound where it grows (new folders, new feeds or
// genres, moves), so that nothing it writes is lost when it is read back.
#pragma once

#include <windows.h>
#include <commctrl.h>

// The item's level: 0 for a top-level item (a tree's root), 1 for its children.
int GetTreeItemLevel(HWND hTree, HTREEITEM hItem);
// The number of levels of the branch the item heads: 1 for an item without children. Walked
// without recursion, so a branch may be as deep as its file allows.
int GetTreeBranchHeight(HWND hTree, HTREEITEM hItem);
