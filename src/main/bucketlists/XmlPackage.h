#pragma once
// The bucket as an XML package: numbered book folders beside the XML book
// list that names them.

#include <QString>
#include <QStringList>

// Creates the first "BOOK_nnn" folder (n = 1, 2, ...) that does not exist in
// listFolder yet and returns its path. The folder is claimed by creating it,
// so a folder left by an earlier export, or made meanwhile by another
// program, is never written into. Raises FileSystemError when the folder
// cannot be created.
QString CreateNextBookFolder(const QString& listFolder);

// A file or folder name as the package holds it: the playlist beside a book
// folder is CP866 text read by other systems, so a character CP866 lacks,
// and one that Windows file names or playlist entries cannot hold (control
// characters, <>:"\|?*), becomes "_". Other names stay as they are.
QString PackageName(const QString& name);

// The names, relative to the package's book folder, under which a book's
// files are copied: each file's own name (PackageName), except that files whose names are
// equal (case ignored, as the importing systems' file systems see names)
// keep their path below bookFolder, so no file overwrites another; such a
// file outside bookFolder (a book's playlist may name files of another folder
// of its storage) keeps its path below bookFolder's parent. Paths are full
// paths; the names use "/".
QStringList PackageFileNames(const QString& bookFolder, const QStringList& paths);
