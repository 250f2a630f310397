/*
 * Holds a feed's keep and update rules, with setters that bring days and level into range.
 */
#include "SiteSettings.h"

CSiteSettings::CSiteSettings()
    : m_bAllKeep(true)
    , m_nKeepDays(MaxKeepDays)
    , m_nKeepState(0)
    , m_nUpdateLevel(TimedUpdateLevel)
{
}

CSiteSettings::~CSiteSettings()
{
}

void CSiteSettings::SetKeepDays(int nDays)
{
    // Out of range does not mean nearest: 0 days gives 99, not 1.
    m_nKeepDays = (nDays >= 1 && nDays <= MaxKeepDays) ? nDays : MaxKeepDays;
}

void CSiteSettings::SetUpdateLevel(int nLevel)
{
    if (nLevel > MaxUpdateLevel)
        nLevel = MaxUpdateLevel;
    if (nLevel < 0)
        nLevel = 0;
    m_nUpdateLevel = nLevel;
}

void CSiteSettings::IncreaseUpdateLevel()
{
    // Stepping through the setter keeps the bounds: 149 becomes 150, not 151.
    SetUpdateLevel(m_nUpdateLevel + 2);
}

void CSiteSettings::DecreaseUpdateLevel()
{
    SetUpdateLevel(m_nUpdateLevel - 2);
}
