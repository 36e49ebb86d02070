#include "shared/catalogue/Playlist.h"

#include "shared/base/TextCodecs.h"

namespace
{

bool IsSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// What a part of a relative path does.
enum class PartKind {
    Name,  // a file or folder below
    Stay,  // "", ".", blanks: the same folder (".\a.mp3" of foreign playlists)
    Parent // ".." and what Windows reads as it: it drops trailing dots and
           // blanks, so ".. ", "..." and ". ." are no names there either
};

PartKind KindOf(QStringView part)
{
    int dots = 0;
    for (QChar c : part) {
        if (c == u'.')
            ++dots;
        else if (c != u' ')
            return PartKind::Name;
    }
    return dots >= 2 ? PartKind::Parent : PartKind::Stay;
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
    // Blanks before a leading separator do not make it relative: the card
    // routines have always read entries trimmed.
    qsizetype first = 0;
    while (first < path.size() && path[first] == u' ')
        ++first;
    if (first == path.size() || IsSeparator(path[first]))
        return false;
    for (QChar c : path)
        if (c.unicode() < 0x20 || c == u':')
            return false;
    bool named = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsSeparator(path[i]))
            continue;
        switch (KindOf(QStringView(path).mid(start, i - start))) {
        case PartKind::Parent:
            return false;
        case PartKind::Name:
            named = true;
            break;
        case PartKind::Stay:
            break;
        }
        start = i + 1;
    }
    // "." or blanks alone name the base folder itself, nothing below it.
    return named;
}
