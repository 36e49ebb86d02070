#include "main/bucketlists/XmlPackage.h"

#include "cards/CardLayout.h"
#include "shared/base/FileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cerrno>

QString CreateNextBookFolder(const QString& listFolder)
{
    if (!QDir().mkpath(listFolder))
        RaiseFileError(errno ? errno : EIO, QStringLiteral("mkdir ") + listFolder);
    const QString base = listFolder.endsWith(u'/') ? listFolder : listFolder + u'/';
    for (int number = 1;; ++number) {
        const QString folder = base + CardLayout::BookFolderName(number);
        if (::mkdir(NativePath(folder).constData(), 0777) == 0)
            return folder;
        if (errno != EEXIST)
            RaiseFileError(errno, QStringLiteral("mkdir ") + folder);
    }
}

QStringList PackageFileNames(const QString& bookFolder, const QStringList& paths)
{
    QHash<QString, int> uses;
    for (const QString& path : paths)
        ++uses[QFileInfo(path).fileName().toCaseFolded()];
    const QDir book(bookFolder);
    const QDir storage(QFileInfo(QDir::cleanPath(bookFolder)).path());
    QStringList names;
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        if (uses.value(name.toCaseFolded()) < 2) {
            names.append(name);
            continue;
        }
        // A book's playlist may name files of another folder of its storage:
        // they keep their path below the storage, never one that leads out
        // of the package's book folder.
        const QString relative = book.relativeFilePath(path);
        names.append(relative.startsWith(QStringLiteral("../")) ? storage.relativeFilePath(path) : relative);
    }
    return names;
}
