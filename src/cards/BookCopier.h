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
// books through CardBookWriter.

#include "cards/CardFiles.h"
#include "cards/CardLayout.h"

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

constexpr qint64 DefaultCopyChunkSize = 1 << 20;

// Copies Source to Target in chunks, replacing Target and keeping the
// source's modification time. Written data goes to the device as the copy
// runs, so progress follows the device, not the memory. With Flush, Target
// is flushed before returning (CardBookWriter flushes a whole book at once
// instead). A failed or cancelled copy removes the partial Target and raises
// CardFileError.
void CopyBookFile(const QString& Source, const QString& Target, const CopyCallbacks& Callbacks = {},
                  qint64 ChunkSize = DefaultCopyChunkSize, bool Flush = true);

// Writes one book into a new book folder of a card. Steps, in the order the
// caller needs: Begin, CopyFiles, then WritePlayList and CopyPreview in
// either order, then Finish. The files and the folder are flushed before the
// playlist is written, and whatever came later before Finish returns. Until Finish, a failure or the writer's end
// removes the book's folder and playlist again; the books written before
// stay as they are.
class CardBookWriter
{
public:
    CardBookWriter(const CardLayout& layout, const LocalizedTexts& texts, CopyCallbacks callbacks = {});
    ~CardBookWriter();
    CardBookWriter(const CardBookWriter&) = delete;
    CardBookWriter& operator=(const CardBookWriter&) = delete;

    // Creates the folder under the first free number (one no folder or
    // playlist has); raises EExtraInfoException "NotEnoughSpaceText" when
    // all 999 are taken (Caption names the book in the log).
    int Begin(const QString& caption = {});
    // Copies the files as 0001, 0002, ... with their own extensions and
    // makes their playlist entries.
    void CopyFiles(const QStringList& files);
    // Flushes the files and the folder, then writes the playlist (tag lines,
    // the OEM marker, the entries) under the configured extension.
    void WritePlayList(const PlaylistTags& tags);
    // Copies the book's preview into the folder under its own name.
    void CopyPreview(const QString& previewFile);
    // Resets the attributes to normal and flushes the folder and the root.
    void Finish();
    // Removes the unfinished book (its folder and playlist); never raises.
    void Abort() noexcept;

    int BookNumber() const { return FNumber; }
    QString FolderPath() const;
    QString PlayListPath() const;
    const QStringList& Entries() const { return FEntries; }

private:
    void FlushFiles();

    const CardLayout& FLayout;
    const LocalizedTexts& FTexts;
    CopyCallbacks FCallbacks;
    int FNumber = 0;
    bool FFinished = false;
    QStringList FEntries;
    QStringList FUnflushed;
};

// One whole book in the recorder's order: folder, files, playlist, preview
// (when PreviewFile is not empty), BeforeFinish (the issue row; an exception
// there removes the book too), Finish. Returns the book number.
int WriteBookToCard(const CardLayout& layout, const LocalizedTexts& texts, const QStringList& files,
                    const PlaylistTags& tags, const QString& previewFile, const CopyCallbacks& callbacks = {},
                    const std::function<void(int bookNumber)>& beforeFinish = {}, const QString& caption = {});
