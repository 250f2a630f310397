/*
 * Compares a drawn stroke with one table entry; a stroke that merely starts alike fails on length.
 */
#include "MouseGesturesAction.h"

BOOL CMouseGesturesAction::Match(const GestureDirections& directions) const
{
    if (directions.size() != m_directions.size())
        return FALSE;
    for (size_t i = 0; i < directions.size(); ++i) {
        if (directions[i] != m_directions[i])
            return FALSE;
    }
    return TRUE;
}
