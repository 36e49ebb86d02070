#pragma once
// The bucket as an XML package: numbered book folders beside the XML book
// list that names them.

#include <QString>

// Creates the first "BOOK_nnn" folder (n = 1, 2, ...) that does not exist in
// listFolder yet and returns its path. The folder is claimed by creating it,
// so a folder left by an earlier export, or made meanwhile by another
// program, is never written into. Raises FileSystemError when the folder
// cannot be created.
QString CreateNextBookFolder(const QString& listFolder);
