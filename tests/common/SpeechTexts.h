#pragma once
// The English duration words of the language file, for tests that check
// spoken texts ("1 hour,2 minutes,5 seconds").

#include <QHash>
#include <QString>

inline QHash<QString, QString> EnglishDurationWords()
{
    return {{"Hour1AccText", "hour"},     {"Hour2AccText", "hours"},     {"Hour3AccText", "hours"},
            {"Minute1AccText", "minute"}, {"Minute2AccText", "minutes"}, {"Minute3AccText", "minutes"},
            {"Second1AccText", "second"}, {"Second2AccText", "seconds"}, {"Second3AccText", "seconds"}};
}
