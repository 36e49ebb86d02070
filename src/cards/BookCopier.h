#pragma once
// Copying books onto a card. Linux keeps written data in memory long after
// write() returns, and a card pulled out then loses it: a file counts as
// copied only once it is flushed to the device, and a book counts as written
// only once its files, its folder and then its playlist are flushed. The
// playlist is written last, so a book that is cut short never looks like a
// book to the player or to the next recording.
//
// The recorder's threads, the main program's in-process recording and the
// import program all copy through CopyBookFile; the two recorders write whole
// books through CardBookWriter, which also keeps a killed program from
// leaving half a book, or a book without its issue row, on a card.

#include "cards/CardFiles.h"
#include "cards/CardLayout.h"
#include "shared/base/DateTimeUtils.h"
#include "shared/catalogue/BookRecordset.h"
#include "shared/catalogue/UserDatabase.h"

class LocalizedTexts;

#include <QString>
#include <QStringList>

#include <functional>

struct CopyProgress {
    QString Source, Target;
    qint64 FileSize = 0;   // bytes of the file being copied
    qint64 FileCopied = 0; // bytes of it copied so far; 0 when a file begins
    qint64 Delta = 0;      // bytes copied since the previous report
};

struct CopyCallbacks {
    // Called when a file begins and after every chunk, in the copying thread.
    std::function<void(const CopyProgress&)> OnProgress;
    // Asked before every chunk; true stops the copy with CopyCancelled.
    std::function<bool()> IsCancelled;
};

// A copy stopped on request; its text is the system's text for a cancelled
// operation.
class CopyCancelled : public CardFileError
{
public:
    explicit CopyCancelled(const QString& message);
};

// Pieces of 8 MB: a book file of speech is copied in one or two calls, and a
// Cancel is still seen within a fraction of a second.
constexpr qint64 DefaultCopyChunkSize = 8 << 20;

// Copies Source to Target in chunks, replacing Target and keeping the
// source's modification time. Each piece is given to the device as soon as
// it is copied, and a long file waits for the device to come within a few
// pieces, so progress follows the device, not the memory. With Flush, Target
// is flushed before returning (CardBookWriter flushes a whole book at once
// instead). A failed or cancelled copy removes the partial Target and raises
// CardFileError.
void CopyBookFile(const QString& Source, const QString& Target, const CopyCallbacks& Callbacks = {},
                  qint64 ChunkSize = DefaultCopyChunkSize, bool Flush = true);

// The issue row of a book written for a reader: the statistics database it
// goes to and what AddOrder records. Issued is set when the book is placed.
struct BookIssue {
    QString StatisticDatabaseFile;
    QString Workstation;
    TUserData Reader;
    TBookData Book;
    TDateTime Issued = 0;
};

// The card's holds file in its root: hidden, like the writers' unfinished
// books, so that the player, the card list, the renumbering and the clean-up
// of unfinished books pass it over. It stays on the card for good.
inline const QString BookHoldsFileName = QStringLiteral(".zlv-holds.lock");

// A writer's hold on one book number of one card, so that writers on the
// same card at once (the recorder's threads and the main program's
// in-process recording, of any session or user of the computer) never take
// one number twice and never remove each other's unfinished books. It is a
// lock on one byte (the number) of the card's holds file, taken for the open
// file of this hold alone, so that it is met by every other hold, threads of
// this process included. It lives on the card itself: any spelling of the
// mount path meets the same locks, and no folder of one session or user is
// needed. It stays with the number while the book moves from its hidden
// names to its book names. The kernel drops it when the holder ends, a kill
// -9 included, so what a dead writer left is free to be finished or removed.
class BookNumberHold
{
public:
    BookNumberHold() = default;
    ~BookNumberHold() { Release(); }
    BookNumberHold(const BookNumberHold&) = delete;
    BookNumberHold& operator=(const BookNumberHold&) = delete;

    // Takes the number unless another writer (of any thread or program)
    // holds it; false then. A number held before is let go first. Raises
    // CardFileError, with the system's reason, when the card's holds file
    // cannot be made, opened or locked (a card that is gone or read-only, a
    // folder in the file's place).
    bool TryTake(const QString& cardRoot, int number);
    void Release() noexcept;
    bool Held() const { return FFile.valid(); }
    int Number() const { return FNumber; }

private:
    FileHandle FFile;
    int FNumber = 0;
};

// Writes one book onto a card so that a program killed at any moment leaves
// the book either absent or whole with its issue row. The book is written
// into a hidden folder of the card root (".zlv-BOOK_012": no book to the
// player, which goes by playlists, and passed over by the card list and the
// renumbering like every hidden entry) and its playlist into a hidden file
// beside it; once both are flushed, a pending-issue entry is written on
// this computer, the folder and then the playlist get their book names, and
// the row is written and the entry removed. A program that starts again
// finishes what an entry names (FinishInterruptedBooks). From Begin to the
// end of Finish or Abort the writer holds its book number (BookNumberHold),
// and the number it moves to when another book took its own meanwhile.
//
// Steps, in the order the caller needs: Begin, CopyFiles, then WritePlayList
// and CopyPreview in either order, then Finish. Until Finish has placed the
// book, a failure or the writer's end removes it again; the books written
// before stay as they are.
class CardBookWriter
{
public:
    CardBookWriter(const CardLayout& layout, const LocalizedTexts& texts, CopyCallbacks callbacks = {});
    ~CardBookWriter();
    CardBookWriter(const CardBookWriter&) = delete;
    CardBookWriter& operator=(const CardBookWriter&) = delete;

    // Creates the hidden folder for the first free number (one no folder or
    // playlist has); raises EExtraInfoException "NotEnoughSpaceText" when
    // all 999 are taken (Caption names the book in the log).
    int Begin(const QString& caption = {});
    // Copies the files as 0001, 0002, ... with their own extensions and
    // makes their playlist entries.
    void CopyFiles(const QStringList& files);
    // Flushes the files and the folder, then writes the playlist (tag lines,
    // the OEM marker, the entries) for the configured extension.
    void WritePlayList(const PlaylistTags& tags);
    // Copies the book's preview into the folder under its own name.
    void CopyPreview(const QString& previewFile);
    // Resets the attributes to normal, flushes the book, and places it under
    // its number (another number when a writer took that one meanwhile);
    // with Issue, records its issue row (a row that cannot be written takes
    // the book off the card again).
    void Finish(BookIssue* issue = nullptr);
    // Removes the unfinished book (its folder and playlist); never raises.
    void Abort() noexcept;

    int BookNumber() const { return FNumber; }
    // Where the book is, or will be once placed.
    QString FolderPath() const;
    QString PlayListPath() const;
    QStringList Entries() const;

private:
    void FlushFiles();
    QString TempFolderPath() const;
    QString TempPlayListPath() const;
    void WriteTempPlayList();
    void Place(const QString& journal);

    const CardLayout& FLayout;
    const LocalizedTexts& FTexts;
    CopyCallbacks FCallbacks;
    int FNumber = 0;
    QString FTempName;            // the hidden folder's name, ".zlv-BOOK_012"
    bool FPlaced = false;         // the folder has its book name
    bool FPlayListPlaced = false; // and the playlist too
    bool FFinished = false;
    QStringList FExts; // the files' extensions, in playing order
    PlaylistTags FTags;
    bool FHasPlayList = false;
    QStringList FUnflushed;
    BookNumberHold FHold;      // the number of the hidden names
    BookNumberHold FMovedHold; // the number the book moved to, if another
};

// One whole book in the recorder's order: folder, files, playlist, preview
// (when PreviewFile is not empty), Finish with the issue row when Issue is
// given. Returns the book number.
int WriteBookToCard(const CardLayout& layout, const LocalizedTexts& texts, const QStringList& files,
                    const PlaylistTags& tags, const QString& previewFile, const CopyCallbacks& callbacks = {},
                    BookIssue* issue = nullptr, const QString& caption = {});

// The folder of this computer's pending-issue entries.
QString PendingIssueFolder();

// Finishes the books a killed writer left on the cards mounted at
// CardRoots: a book still in its hidden folder goes, a placed book whose
// playlist is still hidden gets it, and a placed book gets its issue row
// unless it has it already. Entries of cards not among CardRoots stay for
// a later start. Of the hidden names no entry names (books of writers of
// other users and sessions, or of writers killed before their entry was
// made), a hidden book folder goes with its playlist, and a hidden playlist
// of a placed book gets its name, so that its writer's next start finds
// the book whole. A book whose number a running writer holds is that
// writer's: it and its entry are left alone. Never raises: what fails is
// logged and tried again next time.
void FinishInterruptedBooks(const QStringList& cardRoots, const QString& playListFileExt);
