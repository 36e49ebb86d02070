/*
 * Turns a bucket's books into names and folders for the XML package on disk. CreateNextBookFolder
 * claims numbered book folders one at a time by creating them. PackageName rewrites one name so
 * the CP866 playlist and Windows file names can hold it. PackageFileNames applies PackageName to a
 * book's files, and uses their relative paths only where two names collide once case is ignored.
 */
#include "main/bucketlists/XmlPackage.h"

#include "cards/CardLayout.h"
#include "shared/base/FileSystem.h"
#include "shared/base/TextCodecs.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cerrno>

QString CreateNextBookFolder(const QString& listFolder)
{
    // A failed mkpath may leave errno at zero, so EIO is reported in that case.
    if (!QDir().mkpath(listFolder))
        RaiseFileError(errno ? errno : EIO, FileAction::CreateFolder, listFolder);
    const QString base = listFolder.endsWith(u'/') ? listFolder : listFolder + u'/';
    for (int number = 1;; ++number) {
        const QString folder = base + CardLayout::BookFolderName(number);
        // mkdir fails with EEXIST when a number is taken, so the loop moves on; any other error
        // raises. E.g. when the folders for 1 and 2 exist, the folder for 3 is created and
        // returned.
        if (::mkdir(NativePath(folder).constData(), 0777) == 0)
            return folder;
        if (errno != EEXIST)
            RaiseFileError(errno, FileAction::CreateFolder, folder);
    }
}

QString PackageName(const QString& name)
{
    static const QString forbidden = QStringLiteral("<>:\"\\|?*");
    QString result;
    result.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // A supplementary character (a surrogate pair) becomes a single "_", not two.
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;
            result.append(u'_');
        } else if (c.unicode() < 0x20 || forbidden.contains(c) || !IsRepresentableInCP866(QString(c))) {
            result.append(u'_');
        } else {
            result.append(c);
        }
    }
    return result;
}

namespace
{

QString PackagePath(const QString& relative)
{
    QStringList parts = relative.split(u'/');
    for (QString& part : parts)
        part = PackageName(part);
    return parts.join(u'/');
}

} // namespace

QStringList PackageFileNames(const QString& bookFolder, const QStringList& paths)
{
    QHash<QString, int> uses;
    for (const QString& path : paths)
        ++uses[PackageName(QFileInfo(path).fileName()).toCaseFolded()];
    const QDir book(bookFolder);
    // cleanPath drops a trailing "/", so path() gives the book folder's parent rather than the
    // folder itself.
    const QDir storage(QFileInfo(QDir::cleanPath(bookFolder)).path());
    QStringList names;
    for (const QString& path : paths) {
        const QString name = PackageName(QFileInfo(path).fileName());
        if (uses.value(name.toCaseFolded()) < 2) {
            names.append(name);
            continue;
        }
        // A book's playlist may name files of another folder of its storage:
        // they keep their path below the storage, never one that leads out
        // of the package's book folder.
        const QString relative = book.relativeFilePath(path);
        // E.g. book folder /s/Book and file /s/Other/01.mp3: the relative path "../Other/01.mp3"
        // leads out, so the name becomes "Other/01.mp3" below the storage.
        names.append(
            PackagePath(relative.startsWith(QStringLiteral("../")) ? storage.relativeFilePath(path) : relative));
    }
    return names;
}
