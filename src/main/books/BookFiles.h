#pragma once
// The file side of the main window's book actions: deleting a book from its
// storage and giving a book a preview. A storage may sit on a share that
// other workstations use, and a row whose folder is gone (or a folder whose
// row is gone) is a book no one can repair from the windows, so both keep
// the row and the files in step even when a step fails half-way.

#include <QString>

// What a deletion left behind: the row is gone in every case that returns.
struct BookDeletion {
    // The book folder, renamed aside, that could not be removed completely
    // (empty when it is gone); its name is no book folder's, so nothing
    // lists it as a book.
    QString LeftAside;
    // Why it stayed (the system's text).
    QString Error;
};

// The name a book folder is renamed to before its row goes: hidden and not
// a number, so it can never be taken for a book folder.
QString AsideFolderName(int id, int attempt);

// Deletes book ID of the storage in Folder (ending in "/"): renames the book
// folder aside within the storage, deletes the row, then removes the folder
// renamed aside, never following a symbolic link (a folder that is itself a
// link loses the link only), and the book's playlist beside it (Folder + ID +
// PlayListExt; a failure there is ignored). A folder that is missing already
// leaves only the row to delete.
// Raises, with row and folder as they were, when the folder cannot be
// renamed aside or the row cannot be deleted (the folder is renamed back).
BookDeletion DeleteBookFiles(int id, const QString& folder, const QString& playListExt);

// Copies Source to the book folder's preview file, replacing it: the new
// preview is complete and flushed before it takes the name, so a failed copy
// leaves the old preview as it was, and a preview that is a link is replaced
// as a link (its target stays untouched). Raises FileSystemError.
void StoreBookPreview(const QString& source, const QString& bookFolder);
