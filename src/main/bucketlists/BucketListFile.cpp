/*
 * Converts between the bucket's list lines and a saved file's bytes, and splits a loaded line back
 * into its three fields.
 */
#include "main/bucketlists/BucketListFile.h"

#include "shared/base/Exceptions.h"
#include "shared/base/TextCodecs.h"

QByteArray BucketListBytes(const QList<BucketListLine>& lines)
{
    QString text;
    for (const BucketListLine& line : lines)
        text +=
            line.GUID + BucketListSeparator + line.Author + BucketListSeparator + line.Title + QStringLiteral("\r\n");
    return EncodeUtf16LE(text, true);
}

QStringList BucketListFileLines(const QByteArray& bytes)
{
    QString text = DecodeText(bytes, TextEncoding::Ansi);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // After CR LF pairs are folded, a lone CR also ends a line, so files with CR line ends split
    // too.
    text.replace(u'\r', u'\n');
    // Only one final line end is dropped: "a\r\n\r\n" becomes "a\n\n", then "a\n", and splits into
    // "a" and an empty line.
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.isEmpty())
        return {};
    return text.split(u'\n');
}

BucketListLine ParseBucketListLine(const QString& line, const QString& invalidText)
{
    const QStringList parts = line.split(BucketListSeparator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    // Three parts means exactly two separators in the line; only the GUID is trimmed, the author
    // and title are kept as written.
    if (parts.size() != 3 || parts[0].trimmed().isEmpty())
        throw EExtraInfoException(QStringLiteral("ActionZLSToCartExecute"), invalidText);
    return {parts[0].trimmed(), parts[1], parts[2]};
}
