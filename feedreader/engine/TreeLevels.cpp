/*
 * Measures levels in a tree-view control by following its parent, child and sibling links, keeping
 * no state between calls.
 */
#include "TreeLevels.h"

int GetTreeItemLevel(HWND hTree, HTREEITEM hItem)
{
    int nLevel = 0;
    for (HTREEITEM h = TreeView_GetParent(hTree, hItem); h != NULL; h = TreeView_GetParent(hTree, h))
        ++nLevel;
    return nLevel;
}

int GetTreeBranchHeight(HWND hTree, HTREEITEM hItem)
{
    int nHeight = 1;
    int nDepth = 1;
    HTREEITEM hNext = TreeView_GetChild(hTree, hItem);
    if (hNext != NULL)
        ++nDepth;
    // Goes down to first children, then across to siblings; nDepth is the level of hNext, counting
    // hItem as 1.
    while (hNext != NULL) {
        if (nDepth > nHeight)
            nHeight = nDepth;
        HTREEITEM hChild = TreeView_GetChild(hTree, hNext);
        if (hChild != NULL) {
            hNext = hChild;
            ++nDepth;
            continue;
        }
        while (hNext != NULL) {
            HTREEITEM hSibling = TreeView_GetNextSibling(hTree, hNext);
            if (hSibling != NULL) {
                hNext = hSibling;
                break;
            }
            hNext = TreeView_GetParent(hTree, hNext);
            --nDepth;
            // Tested before the next sibling is sought, or the walk would run on into hItem's own
            // siblings.
            if (hNext == hItem)
                return nHeight;
        }
    }
    return nHeight;
}
