#pragma once
// The tag lines a book's playlist gets when the main program writes the book
// itself: every column of its catalogue row as it comes, where the recorder
// writes its fixed list. Readers of playlists look tags up by name, so both
// forms read alike. The record dialog sizes a book's playlist by this text.

#include "cards/CardLayout.h"

#include <QString>

class BookRecordset;

// The tags of the first row of a SelectBookByID set, in the table's column
// order: integer columns always (NULL as 0), any other column when its text
// is not empty; never ID, AddDate, Annotation or the set's own "base" and
// "basepath".
PlaylistTags BookRowTags(const BookRecordset& row);

// The tags of the book ID in the storage Folder; raises ZelvorError "Invalid
// book ID " + ID when the storage has no such row.
PlaylistTags BookRowTags(int ID, const QString& folder);

// The tag text of the book, each line ending in CR LF.
QString BuildBookTagText(int ID, const QString& folder);
