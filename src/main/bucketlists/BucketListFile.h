#pragma once
// The saved bucket list (".zls"): one line per book, the GUID, author and
// title joined by ";*;*;*;", written as UTF-16LE with a byte-order mark and
// CR LF line ends. Author and title are for the reader of the file; loading
// finds the book by its GUID alone.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct BucketListLine {
    QString GUID;
    QString Author;
    QString Title;

    bool operator==(const BucketListLine&) const = default;
};

inline const QString BucketListSeparator = QStringLiteral(";*;*;*;");

QByteArray BucketListBytes(const QList<BucketListLine>& lines);
// The file's lines: Unicode by its byte-order mark, any other as ANSI (or
// UTF-8 that an editor saved). A last line end adds no empty line.
QStringList BucketListFileLines(const QByteArray& bytes);
// Splits one line of the file. A line must have exactly three fields; an
// empty author or title is kept (a book without a title saves and loads),
// an empty GUID is refused. Refusals raise EExtraInfoException for
// "ActionZLSToCartExecute" with `invalidText`.
BucketListLine ParseBucketListLine(const QString& line, const QString& invalidText);
