#pragma once
// Sets the process's time zone (TZ) for one test and restores it: local
// times must be shown as local times also where the machine runs in UTC.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

class TimeZoneGuard
{
public:
    explicit TimeZoneGuard(const char* zone) : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneGuard()
    {
        if (FHad)
            qputenv("TZ", FOld);
        else
            qunsetenv("TZ");
        tzset();
    }
    TimeZoneGuard(const TimeZoneGuard&) = delete;
    TimeZoneGuard& operator=(const TimeZoneGuard&) = delete;

private:
    bool FHad;
    QByteArray FOld;
};
