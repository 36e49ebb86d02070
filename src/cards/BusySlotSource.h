#pragma once
// Where the card choice learns which card-reader slots the recorder is
// writing to now. The main program fills it from the recorder's
// GetBusySlotNumbers; tests give a list.

#include <QList>

class BusySlotSource
{
public:
    virtual ~BusySlotSource() = default;
    // Slot numbers (1-based) with a recording running.
    virtual QList<int> GetBusySlotNumbers() = 0;
};
