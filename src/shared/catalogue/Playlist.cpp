#include "shared/catalogue/Playlist.h"

#include "shared/base/TextCodecs.h"

namespace
{

bool IsSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// Windows drops trailing dots and blanks from a name, so "..", ". ." and
// ".. " all name the parent there; none of them is a real file name.
bool IsDotsAndBlanksOnly(QStringView part)
{
    for (QChar c : part)
        if (c != u'.' && c != u' ')
            return false;
    return true;
}

} // namespace

QString DecodePlayListText(const QByteArray& bytes)
{
    const bool bom = bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (!bom && bytes.contains(OemPlayListMarker.toLatin1()))
        return DecodeCP866(bytes);
    return DecodeText(bytes, TextEncoding::Ansi);
}

QStringList SplitPlayListLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QStringList DecodePlayListLines(const QByteArray& bytes)
{
    return SplitPlayListLines(DecodePlayListText(bytes));
}

QByteArray EncodePlayListLines(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return EncodeCP866(text);
}

bool IsPlayListEntry(const QString& line)
{
    return !line.startsWith(u'#') && !line.trimmed().isEmpty();
}

bool IsSafeRelativePath(const QString& path)
{
    if (path.isEmpty() || IsSeparator(path[0]))
        return false;
    for (QChar c : path)
        if (c.unicode() < 0x20 || c == u':')
            return false;
    // Empty parts ("a\\b", a trailing "\") name nothing and stay where they are.
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsSeparator(path[i]))
            continue;
        const QStringView part = QStringView(path).mid(start, i - start);
        if (!part.isEmpty() && IsDotsAndBlanksOnly(part))
            return false;
        start = i + 1;
    }
    return true;
}
