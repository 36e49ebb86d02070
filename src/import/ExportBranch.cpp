// The export branch: a catalogue book that the main program queued is copied
// into the export folder beside the XML list, under the number the list gives
// it, with its playlist's entries rewritten to that number.

#include "import/ImportTask.h"

#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"
#include "shared/base/SilentAbort.h"
#include "shared/base/WideFileUtils.h"
#include "shared/catalogue/Playlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

// Queue lines are written with "\" (the main program's rows come from the
// same rows a Windows workstation writes); both separators are read.
QString LocalPath(QString line)
{
    return line.replace(u'\\', u'/');
}

void MakeFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        RaiseFileError(0, FileAction::CreateFolder, folder);
}

// Entries name the book's folder by the export number; tag lines stay.
void RewritePlayList(const QString& fileName, const QString& bookFolderName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        RaiseFileError(0, FileAction::Open, fileName, file.errorString());
    const QByteArray bytes = file.readAll();
    file.close();
    const QString text = DecodePlayListText(bytes);
    QStringList lines = SplitPlayListLines(text);
    for (QString& line : lines) {
        if (line.startsWith(u'#'))
            continue;
        line = bookFolderName + u'\\' + ExtractFileNameW(line);
    }
    // Written in the code page it was read in: the marker keeps CP866, any
    // other playlist is read back as UTF-8.
    ReplaceFileAtomically(fileName, text.contains(OemPlayListMarker)
                                        ? EncodePlayListLines(lines)
                                        : (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

} // namespace

BranchResult RunExportBranch(TaskRun& run)
{
    const QueueTask& task = run.Task;
    run.Log(QStringLiteral("ExportFileName: ") + task.ExportFileName);
    const QString exportFolder = QFileInfo(LocalPath(task.ExportFileName)).absolutePath() + u'/';
    run.Log(QStringLiteral("ExportPath: ") + exportFolder);
    MakeFolder(exportFolder);
    run.Log(QStringLiteral("WideForceDirectories: ") + exportFolder);

    const QString bookName = QString::number(task.ExportBookID);
    QString base = IncludeTrailingPathDelimiter(LocalPath(task.Book.BasePath));
    for (const QString& line : run.FileLines()) {
        const QString path = LocalPath(line);
        if (QFileInfo(path).isAbsolute() && QFileInfo(path).isDir()) {
            base = IncludeTrailingPathDelimiter(path);
            run.Log(QStringLiteral("NextBookData.BasePath: ") + line);
            continue;
        }
        const QString fileName = ExtractFileNameW(path);
        const bool playList = fileName.endsWith(run.Settings.PlayListFileExt, Qt::CaseInsensitive);
        const QString target = playList ? exportFolder + bookName + run.Settings.PlayListFileExt
                                        : exportFolder + bookName + u'/' + fileName;
        MakeFolder(QFileInfo(target).absolutePath());
        // Storages copied from Windows machines hold "12/0001.MP3" for a
        // playlist's "12\0001.mp3".
        const QString found = ResolveNoCase(base, path);
        const QString source = found.isEmpty() ? base + path : found;

        run.Progress.Report(0);
        try {
            WriteTargetFile(target, [&](const QString& temp) {
                QFile in(source);
                if (!in.open(QIODevice::ReadOnly))
                    RaiseFileError(0, FileAction::Open, source, in.errorString());
                QFile out(temp);
                if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    RaiseFileError(0, FileAction::Write, target, out.errorString());
                CopyStreamPart(in, out, 0, run.FileProgress());
                if (!out.flush())
                    RaiseFileError(0, FileAction::Write, target, out.errorString());
            });
        } catch (const EAbort&) {
            if (!run.StopRequested())
                throw;
            run.Log(QStringLiteral("Export stopped"));
            return BranchResult::Stopped;
        }
        if (playList)
            RewritePlayList(target, bookName);
        run.FileWritten(line, target);
        if (run.StopRequested()) {
            run.Log(QStringLiteral("Export stopped"));
            return BranchResult::Stopped;
        }
    }
    run.Queue.FinishDoneRow(task);
    return BranchResult::Finished;
}
