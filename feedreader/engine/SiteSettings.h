// The update and keep rules of one feed, or the common rules of every feed that uses them.
#pragma once

class CSiteSettings
{
public:
    enum { MaxKeepDays = 99, MaxUpdateLevel = 150, TimedUpdateLevel = 100 };

    CSiteSettings();
    virtual ~CSiteSettings();

    bool GetAllKeep() const { return m_bAllKeep; }
    void SetAllKeep(bool bAllKeep) { m_bAllKeep = bAllKeep; }
    int GetKeepDays() const { return m_nKeepDays; }
    // 1 to 99 is kept; anything else becomes 99.
    void SetKeepDays(int nDays);
    int GetKeepState() const { return m_nKeepState; }
    void SetKeepState(int nState) { m_nKeepState = nState; }
    int GetUpdateLevel() const { return m_nUpdateLevel; }
    // Clamped to 0 to 150.
    void SetUpdateLevel(int nLevel);
    void IncreaseUpdateLevel();
    void DecreaseUpdateLevel();

private:
    bool m_bAllKeep;
    int m_nKeepDays;
    int m_nKeepState;
    int m_nUpdateLevel;
};
