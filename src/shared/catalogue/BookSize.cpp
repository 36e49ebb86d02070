#include "shared/catalogue/BookSize.h"

#include <QLocale>

#include <cmath>

qint64 SizeMbHundredths(qint64 sizeKB)
{
    // In whole numbers: a size of n x 256 + 128 KB is a half hundredth
    // (0.125 MB), which a printer of binary fractions rounds by its own rule
    // (the C library's printf to the even digit, Qt's upwards).
    const qint64 magnitude = (std::abs(sizeKB) * 100 + 512) / 1024;
    return sizeKB < 0 ? -magnitude : magnitude;
}

double SizeMb(qint64 sizeKB)
{
    return double(SizeMbHundredths(sizeKB)) / 100.0;
}

QString SizeMbText(qint64 sizeKB)
{
    const qint64 hundredths = SizeMbHundredths(sizeKB);
    const qint64 magnitude = std::abs(hundredths);
    return QStringLiteral("%1%2.%3")
        .arg(hundredths < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QChar(u'0'));
}

QString LanguageMbText(qint64 sizeKB)
{
    return SizeMbText(sizeKB).replace(u'.', QLocale().decimalPoint());
}

QString SizeMbDetailText(qint64 sizeKB)
{
    // Tenths of a megabyte rounded half to even (the current rounding mode).
    const qint64 tenths = qint64(std::nearbyint(double(sizeKB) / 1024.0 * 10.0));
    const qint64 whole = tenths / 10;
    const qint64 digit = tenths % 10;
    return digit == 0 ? QString::number(whole) : QStringLiteral("%1.%2").arg(whole).arg(digit);
}
