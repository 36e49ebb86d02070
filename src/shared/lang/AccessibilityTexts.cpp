/*
 * Builds the spoken texts the header describes. durationText picks a word form through
 * AccPluralForm and the localized keys, DurationWords splits seconds into three units and joins
 * them, and SpokenRowText and GroupedDigits shape list rows and numbers for a screen reader.
 */
#include "shared/lang/AccessibilityTexts.h"

#include "shared/lang/LocalizedTexts.h"

namespace
{

QString durationText(const LocalizedTexts& texts, qint64 n, const QString& keyBase)
{
    if (n < 0)
        n = 0;
    // When forms 2 and 3 read as the same word, the language has one plural, which is what
    // twoForms asks.
    const QString form2 = texts.Text(keyBase + QStringLiteral("2AccText"));
    const QString form3 = texts.Text(keyBase + QStringLiteral("3AccText"));
    const int form = AccPluralForm(n, form2 == form3);
    QString word;
    switch (form) {
    case 1:
        word = texts.Text(keyBase + QStringLiteral("1AccText"));
        break;
    case 2:
        word = form2;
        break;
    default:
        word = form3;
        break;
    }
    return QString::number(n) + QLatin1Char(' ') + word;
}

} // namespace

int AccPluralForm(qint64 n, bool twoForms)
{
    if (n < 0)
        n = -n;
    if (twoForms)
        return n == 1 ? 1 : 3;
    // 111 gives lastTwo 11 and so form 3; 22 gives lastTwo 22, then 22 % 10 = 2, form 2.
    const qint64 lastTwo = n % 100;
    if (lastTwo >= 11 && lastTwo <= 14)
        return 3;
    switch (n % 10) {
    case 1:
        return 1;
    case 2:
    case 3:
    case 4:
        return 2;
    default:
        return 3;
    }
}

QString HoursAccText(const LocalizedTexts& texts, qint64 n)
{
    return durationText(texts, n, QStringLiteral("Hour"));
}
QString MinutesAccText(const LocalizedTexts& texts, qint64 n)
{
    return durationText(texts, n, QStringLiteral("Minute"));
}
QString SecondsAccText(const LocalizedTexts& texts, qint64 n)
{
    return durationText(texts, n, QStringLiteral("Second"));
}

QString DurationWords(const LocalizedTexts& texts, qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    // 3725 seconds gives 1 hour, 2 minutes and 5 seconds; a unit of zero is still spoken.
    return JoinSpeechParts({HoursAccText(texts, seconds / 3600), MinutesAccText(texts, (seconds % 3600) / 60),
                            SecondsAccText(texts, seconds % 60)});
}

QString JoinSpeechParts(const QStringList& parts)
{
    return parts.join(QLatin1Char(','));
}

QString GroupedDigits(qint64 n)
{
    const bool negative = n < 0;
    QString digits = QString::number(n);
    // The loop stops before the sign. 55108 gets one space at index 2, "-1234" likewise becomes
    // "-1 234", and "-123" gets none, as index 1 is not past the sign.
    for (qsizetype i = digits.size() - 3; i > (negative ? 1 : 0); i -= 3)
        digits.insert(i, QChar(0x00A0));
    return digits;
}

QString SpokenRowText(const QStringList& words, const QList<SpokenColumn>& columns)
{
    QStringList parts;
    for (const QString& word : words) {
        if (!word.trimmed().isEmpty())
            parts.append(word.trimmed());
    }
    for (const SpokenColumn& column : columns) {
        const QString value = column.Value.trimmed();
        if (value.isEmpty())
            continue;
        if (!column.Caption.trimmed().isEmpty())
            parts.append(column.Caption.trimmed());
        parts.append(value);
    }
    // The last part gets a comma of its own too, unlike a plain JoinSpeechParts.
    return parts.isEmpty() ? QString() : JoinSpeechParts(parts) + QLatin1Char(',');
}
