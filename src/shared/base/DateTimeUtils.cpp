/*
 * Converts between TDateTime doubles and Qt's date and time types, and renders stored values as
 * locale text. Encoding builds the day count with DateOf or EncodeDate and the fraction with
 * TimeOf or EncodeTime, and combine joins them under the sign rule. Every decoding path,
 * DateTimeText included, goes through SplitDateTime, so rounding to the millisecond and the day
 * carry happen in one place.
 */
#include "shared/base/DateTimeUtils.h"

#include "shared/base/Exceptions.h"

#include <QRegularExpression>

#include <cmath>
#include <utility>

namespace {
const QDate epoch(1899, 12, 30);
constexpr double msecsPerDay = 86400000.0;

// For negative days the fraction moves away from zero: day -1 and 06:00 (0.25) give -1.25, which
// DateTimePart and TimePart split back into -1 and 0.25.
TDateTime combine(double days, double fraction)
{
    return days >= 0 ? days + fraction : days - fraction;
}
} // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& value)
{
    // QDate accepts years outside 1..9999, so they are refused here first; on false, value is left
    // as it was.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    value = double(epoch.daysTo(QDate(year, month, day)));
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime value = 0;
    if (!TryEncodeDate(year, month, day, value))
        throw ZelvorError(QStringLiteral("Invalid argument to date encode"));
    return value;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    // Worked in doubles, so nothing overflows an int: 06:00:00.000 gives 21600000 / 86400000 =
    // 0.25.
    value = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / msecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime value = 0;
    if (!TryEncodeTime(hour, minute, second, msec, value))
        throw ZelvorError(QStringLiteral("Invalid argument to time encode"));
    return value;
}

TDateTime DateOf(const QDate& date) { return double(epoch.daysTo(date)); }

TDateTime TimeOf(const QTime& time) { return time.msecsSinceStartOfDay() / msecsPerDay; }

TDateTime QDateTimeToDateTime(const QDateTime& dateTime)
{
    return combine(DateOf(dateTime.date()), TimeOf(dateTime.time()));
}

double DateTimePart(TDateTime value) { return std::trunc(value); }

double TimePart(TDateTime value) { return std::fabs(value - std::trunc(value)); }

namespace
{
// Day and time of day of a value, apart: a local time that a clock change
// skips (02:30 on the night the clocks go forward) stays as stored.
std::pair<QDate, QTime> SplitDateTime(TDateTime value)
{
    qint64 days = qint64(DateTimePart(value));
    qint64 msecs = std::llround(TimePart(value) * msecsPerDay);
    // Rounding can reach a whole day (a fraction of 0.9999999999 gives 86400000 ms), which QTime
    // cannot hold, so it is carried into the day count.
    if (msecs >= qint64(msecsPerDay)) {
        msecs -= qint64(msecsPerDay);
        days += value >= 0 ? 1 : -1;
    }
    return {epoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(msecs))};
}
} // namespace

QDateTime DateTimeToQDateTime(TDateTime value)
{
    const auto [date, time] = SplitDateTime(value);
    return QDateTime(date, time);
}

QDate DateTimeToQDate(TDateTime value)
{
    return SplitDateTime(value).first;
}
QTime DateTimeToQTime(TDateTime value)
{
    return SplitDateTime(value).second;
}

TDateTime Now() { return QDateTimeToDateTime(QDateTime::currentDateTime()); }
TDateTime Today() { return DateOf(QDate::currentDate()); }

namespace
{
// The locale's long time format without its zone field ("t", "tt", ...),
// the brackets around it and the blank or comma that sets it apart; quoted
// literal text is kept.
QString LongTimeFormatWithoutZone(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    const QChar zone(0x1); // never in a format
    QString marked;
    bool quoted = false;
    // A run of 't' outside quotes becomes one marker, while a quote toggles the state and is
    // copied, so quoted letters survive: "HH:mm:ss t" becomes "HH:mm:ss", a blank and the marker.
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't') {
            marked += c;
            continue;
        }
        while (i + 1 < format.size() && format.at(i + 1) == u't')
            ++i;
        marked += zone;
    }
    // Removes the marker with the blanks or commas before it and one bracket on each side, so
    // "h:mm:ss (tttt)" ends as "h:mm:ss".
    static const QRegularExpression field(QStringLiteral("[ ,]*[(\\[]?\\x{1}[)\\]]?"));
    return marked.remove(field).trimmed();
}
} // namespace

QString DateTimeText(TDateTime value, const QLocale& locale)
{
    const auto [date, time] = SplitDateTime(value);
    QString text = locale.toString(date, QLocale::ShortFormat);
    // Compared after rounding, so a value within half a millisecond of midnight shows the date
    // alone.
    if (time != QTime(0, 0))
        text += u' ' + locale.toString(time, LongTimeFormatWithoutZone(locale));
    return text;
}
