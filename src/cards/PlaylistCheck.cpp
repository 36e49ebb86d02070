/*
 * Finds the card root's book playlists through the layout, loads each one and checks its entries
 * against the files under the root; the checking reads the card without changing it.
 * PlayListReportText turns the report into text.
 */
#include "cards/PlaylistCheck.h"

#include "cards/CardFiles.h"
#include "cards/CardLayout.h"

#include <QFileInfo>

namespace
{

bool IsFile(const QString& path)
{
    // An empty path is reported as missing without asking the file system.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

QStringList CheckFlashPlayLists(const CardLayout& layout)
{
    const QString root = layout.CardRoot();
    QStringList report;
    for (const QString& mask : {QStringLiteral("*.m3u"), QStringLiteral("*.rgk")}) {
        for (const QString& name : ListFolderNoCase(root, mask, EntryKind::Files)) {
            // Playlists not named like a book playlist are left out of the report.
            if (!layout.IsBookPlayListName(name))
                continue;
            const QString playList = root + u'/' + name;
            const QStringList lines = CardLayout::LoadPlayList(playList);
            for (int i = 0; i < lines.size(); ++i) {
                const QString& line = lines[i];
                // A line of only whitespace counts as empty; a line starting with '#' is a tag or
                // comment and is never looked up as a file.
                if (line.trimmed().isEmpty()) {
                    // i + 1 numbers lines from 1, so the third line is reported as "Empty line
                    // #3".
                    report << playList + QStringLiteral(": Empty line #") + QString::number(i + 1);
                } else if (!line.startsWith(u'#') && !IsFile(ResolveNoCase(root, line))) {
                    // The player reads entries from the card root; ".." or a
                    // drive never resolves there, so such an entry counts as
                    // missing and nothing outside the card is looked at.
                    QString shown = line;
                    // The backslashes are swapped only in the text shown; the lookup above used
                    // the entry as written.
                    shown.replace(u'\\', u'/');
                    report << playList + QStringLiteral(": File \"") + root + u'/' + shown +
                                  QStringLiteral("\" not found ");
                }
            }
        }
    }
    return report;
}

QString PlayListReportText(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}
