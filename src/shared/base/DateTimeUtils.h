#pragma once
// TDateTime as the databases store it: days since 1899-12-30 as a double, the
// time of day as its fraction (local wall-clock time, no zone). Before the
// epoch the fraction still counts forward from midnight: -1.25 is
// 1899-12-29 06:00.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

using TDateTime = double;

TDateTime EncodeDate(int year, int month, int day); // throws ZelvorError for no such day
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
TDateTime EncodeTime(int hour, int minute, int second, int msec); // throws for an invalid time
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);

TDateTime DateOf(const QDate& date);
TDateTime TimeOf(const QTime& time);
TDateTime QDateTimeToDateTime(const QDateTime& dateTime);
QDateTime DateTimeToQDateTime(TDateTime value); // local time, rounded to the millisecond
QDate DateTimeToQDate(TDateTime value);
QTime DateTimeToQTime(TDateTime value);

// Whole days and time of day of a value, taking the sign rule above into account.
double DateTimePart(TDateTime value); // the day, as a whole number
double TimePart(TDateTime value);     // 0 <= result < 1

TDateTime Now();
TDateTime Today();

// A stored date-time as the librarian reads it: the locale's short date and,
// unless the time is midnight, its long time. A stored value is a wall-clock
// time without a zone, so the time is shown as stored and no zone name is
// added (the locale's long time names one, and only today's zone is known,
// which is wrong for a day on the other side of a clock change).
QString DateTimeText(TDateTime value, const QLocale& locale = QLocale());
