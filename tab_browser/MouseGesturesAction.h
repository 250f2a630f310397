// One entry of the gesture table: the command a stroke runs and the directions that make it.
#pragma once

#include <windows.h>

#include <vector>

// The four directions of a stroke; a gesture never holds two equal neighbours.
enum GestureDirection
{
    GESTURE_LEFT = 0,
    GESTURE_UP = 1,
    GESTURE_RIGHT = 2,
    GESTURE_DOWN = 3,
};

typedef std::vector<GestureDirection> GestureDirections;

class CMouseGesturesAction
{
public:
    CMouseGesturesAction() : m_nCommand(0) {}
    virtual ~CMouseGesturesAction() {}

    void SetCommand(UINT nCommand) { m_nCommand = nCommand; }
    UINT GetCommand() const { return m_nCommand; }
    void AddDirection(GestureDirection direction) { m_directions.push_back(direction); }
    void ClearDirections() { m_directions.clear(); }
    const GestureDirections& GetDirections() const { return m_directions; }

    // The whole sequence must be this entry's: same length, same codes in the same order.
    BOOL Match(const GestureDirections& directions) const;

private:
    UINT m_nCommand;
    GestureDirections m_directions;
};
