#pragma once
// A book's size in megabytes as the windows, their captions and the
// workbooks show it. The catalogue stores kilobytes; every place that shows
// megabytes takes them from here, so that one book has one figure
// everywhere (a book of 89 KB is 0.09 in the list, in the bucket's caption
// and in the workbook).

#include <QString>

// Kilobytes / 1024 in whole hundredths of a megabyte, a half rounded away
// from zero, as the catalogue list has always rounded: 89 -> 9, 1535 -> 150,
// 128 (0.125 MB) -> 13.
qint64 SizeMbHundredths(qint64 sizeKB);
// The same as a number for a workbook's cell: 89 -> 0.09.
double SizeMb(qint64 sizeKB);
// The same as a text with two decimals and "." as separator: "0.09".
QString SizeMbText(qint64 sizeKB);
// The same with the chosen language's decimal separator ("0,09" in
// Russian): the bucket pane's caption and what the screen reader hears of
// a book's or the bucket's size.
QString LanguageMbText(qint64 sizeKB);
// The detail list's size: megabytes to one decimal (tenths exactly half way
// round to the even tenth), "1.5", and "1" for 1.0.
QString SizeMbDetailText(qint64 sizeKB);
