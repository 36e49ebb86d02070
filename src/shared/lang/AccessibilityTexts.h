#pragma once
// Texts made for speech: the duration words a screen reader speaks for a
// length of time, and the join of spoken parts. No widgets here: list models
// and worker code build these texts too.

#include <QList>
#include <QString>
#include <QStringList>

class LocalizedTexts;

// N in decimal, a blank and the word for N hours, minutes or seconds in the
// current language ("Hour1AccText" .. "Second3AccText" of the localized
// texts). The word forms follow the Russian plural rules: form 1 for 1, 21,
// 31, ..., form 2 for 2-4, 22-24, ..., form 3 for 0, 5-20, 25-30, ..., and
// for every N whose last two digits are 11 to 14 (111 hours take form 3).
// A language whose forms 2 and 3 are the same word (English: "hours",
// "hours") has one plural only: form 1 for exactly 1, form 3 for the rest,
// so English never says "21 hour".
QString HoursAccText(const LocalizedTexts& texts, qint64 n);
QString MinutesAccText(const LocalizedTexts& texts, qint64 n);
QString SecondsAccText(const LocalizedTexts& texts, qint64 n);

// The plural form (1, 2 or 3) for N under the rules above; twoForms is true
// for a language with one plural word.
int AccPluralForm(qint64 n, bool twoForms);

// A duration in seconds spoken as hours, minutes and seconds:
// HoursAccText(s div 3600) "," MinutesAccText((s mod 3600) div 60) ","
// SecondsAccText(s mod 60). Negative durations are spoken as 0.
QString DurationWords(const LocalizedTexts& texts, qint64 seconds);

// Screen readers get the parts of a text joined with "," (a short pause).
QString JoinSpeechParts(const QStringList& parts);

// A whole number as the lists show and speak it: its digits in groups of
// three parted by the no-break space ("55 108"), never by a comma, which a
// screen reader would take for the pause between two parts.
QString GroupedDigits(qint64 n);

// One column of a list row as a screen reader hears it: its caption, then
// its value as the column shows it.
struct SpokenColumn {
    QString Caption;
    QString Value;
};

// A list row as a screen reader hears it: first the words that say what the
// row is (its kind, its title), then each column's caption and value, each
// part followed by ",". Every part is trimmed; an empty word is left out, and
// a column without a value is left out with its caption, so the text never
// starts with a comma and never says a caption, a blank or nothing between
// two commas. Values are spoken as they stand: a number in one comes through
// GroupedDigits.
QString SpokenRowText(const QStringList& words, const QList<SpokenColumn>& columns);
