#pragma once
// Tidying a card so that the player finds every book under consecutive
// numbers: gaps left by deleted books are closed, and in the full mode
// foreign material (playlists, folders and loose MP3 files copied to the card
// by other means) becomes numbered books with generated playlists. The
// record dialog runs it after deleting a book and from its order action; the
// order tool runs it on its hot key.
//
// Every step keeps each book readable: a folder is renamed before its
// playlist is rewritten, never onto a number that has a folder or playlist,
// playlists are rewritten through a temporary file, and a failed move is
// undone before the error is raised.

#include "cards/CardLayout.h"

class PromptService;
class LocalizedTexts;

#include <QString>
#include <QStringList>

#include <functional>

struct PackResult {
    int Books = 0;   // book playlists renumbered (or left where they were)
    int Adopted = 0; // generated books made from foreign material
};

class CardPacker
{
public:
    // Progress is called between steps, so that a caller can keep its window
    // alive; it may be empty.
    CardPacker(const CardLayout& layout, PromptService& prompts, const LocalizedTexts& texts,
               std::function<void()> progress = {});

    // OnlyRenumber closes the gaps only; the full mode first removes the
    // generated playlists and sets aside BOOK_nnn playlists that are not
    // books, then renumbers and adopts foreign material, and shows
    // "OrderDoneText". A caller with a card list refreshes it afterwards
    // (keeping the librarian's chosen books). Raises EExtraInfoException for a BOOK_nnn folder that
    // is no book (before anything changes) and CardFileError for a failed
    // file operation (what was done before stays done).
    PackResult PackBooksOnFlash(bool OnlyRenumber);

    // Moves one book to the lowest free number below its own; returns the
    // new number, or its own number when none lower is free.
    int MoveBookToFreeNumber(const QString& PlayList);
    // Turns a playlist into a generated book playlist under the first free
    // number (its entries, relative to the card root, become the files'
    // short names; entries of missing files go) and removes the original.
    // Returns the number; 0 when no number was free (the playlist stays) or
    // no entry was left (the playlist is deleted).
    int RenumberPlayList(const QString& PlayList);

    // Name with "_" inserted before the extension until no entry has it.
    static QString MakeUniqueFileName(const QString& Name);
    // A Windows path without its drive ("X:\") or UNC server and share.
    static QString StripDrive(const QString& Path);

private:
    void Progress() const;
    QStringList RootPlayLists() const;
    QStringList RootFolders() const;
    void RemoveReferencedFolders(const QString& playList, QStringList& folders) const;
    // Writes Lines as a generated playlist under the first free number.
    int AdoptLines(const QStringList& lines, const QString& ext, bool& noFreeNumber) const;
    // Generated book of the given files (full paths under the card root).
    int AdoptFiles(const QStringList& files) const;
    QString RelativeToRoot(const QString& path) const;

    const CardLayout& FLayout;
    PromptService& FPrompts;
    const LocalizedTexts& FTexts;
    std::function<void()> FProgress;
};
