/*
 * Fills a pattern's conversions of the form %[index:][-][width][.precision]type with string
 * arguments. Format scans the pattern once, copying plain text and replacing each conversion by
 * its argument, padded or cut as asked. Text fetches the localized pattern, falling back to a
 * built-in one.
 */
#include "cards/CardTexts.h"

#include "shared/LocalizedTexts.h"

namespace CardTexts {

QString Format(const QString& pattern, const QStringList& args)
{
    QString out;
    out.reserve(pattern.size() + 32);
    int next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c != u'%' || i + 1 >= pattern.size()) {
            out.append(c);
            continue;
        }
        if (pattern[i + 1] == u'%') {
            out.append(u'%');
            ++i;
            continue;
        }
        // %[index:][-][width][.precision]type
        qsizetype j = i + 1;
        int index = -1;
        qsizetype k = j;
        while (k < pattern.size() && pattern[k].isDigit())
            ++k;
        // An index needs digits followed by ":"; in "%3d" the digits are the width instead, so j
        // stays where it was.
        if (k < pattern.size() && pattern[k] == u':' && k > j) {
            index = pattern.mid(j, k - j).toInt();
            j = k + 1;
        }
        const bool left = j < pattern.size() && pattern[j] == u'-';
        if (left)
            ++j;
        qsizetype w = j;
        while (j < pattern.size() && pattern[j].isDigit())
            ++j;
        const int width = pattern.mid(w, j - w).toInt();
        int precision = -1;
        if (j < pattern.size() && pattern[j] == u'.') {
            qsizetype p = ++j;
            while (j < pattern.size() && pattern[j].isDigit())
                ++j;
            precision = pattern.mid(p, j - p).toInt();
        }
        // A pattern that ends inside a conversion, such as "ab%-5", is copied on from its "%"
        // unchanged.
        if (j >= pattern.size()) {
            out.append(pattern.mid(i));
            break;
        }
        const QChar type = pattern[j].toLower();
        const int argIndex = index >= 0 ? index : next;
        // An unknown type or a missing argument copies the whole conversion, e.g. "%5s", and
        // scanning goes on after it.
        if ((type != u's' && type != u'd' && type != u'u') || argIndex >= args.size()) {
            out.append(pattern.mid(i, j - i + 1));
            i = j;
            continue;
        }
        // Unindexed conversions continue after an indexed one: with a, b, c, "%1:s %s" gives "b
        // c".
        next = argIndex + 1;
        QString value = args[argIndex];
        if (type == u's' && precision >= 0)
            value.truncate(precision);
        // Zeros go after the sign: "%.3d" with "-7" gives "-007".
        if (type != u's' && precision > 0) {
            const bool negative = value.startsWith(u'-');
            QString digits = negative ? value.mid(1) : value;
            if (digits.size() < precision)
                digits = QString(precision - digits.size(), u'0') + digits;
            value = negative ? u'-' + digits : digits;
        }
        if (value.size() < width)
            value = left ? value.leftJustified(width) : value.rightJustified(width);
        out.append(value);
        i = j;
    }
    return out;
}

QString Text(const QString& key, const QStringList& args, const QString& fallback)
{
    QString pattern = LocalizedText(key);
    // Whitespace-only text counts as missing.
    if (pattern.trimmed().isEmpty() && !fallback.isEmpty())
        pattern = fallback;
    return Format(pattern, args);
}

} // namespace CardTexts
