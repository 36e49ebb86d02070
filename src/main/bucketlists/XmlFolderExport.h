#pragma once
// The bucket written as an XML folder, a package another library imports
// with its import program: beside the chosen list file, one new "BOOK_nnn"
// folder per book with the book's sound files under their own names, the
// book's playlist beside its folder (CP866, the card playlist's form, with
// entries "BOOK_003\part1.mp3" relative to the list's folder), and the XML
// book list naming the folders. The importing program takes a book's files
// in the order of that playlist.
//
// The copying runs in a worker thread while the progress window shows it.
// A book counts only once it is whole: its files and folder flushed, then
// its playlist; a book that fails or is cancelled leaves neither folder nor
// playlist nor element. A cancel ends the run: the books before it stay,
// with their elements, and no box is shown for the books not copied.

#include "shared/catalogue/XmlBookList.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>

class ProgramContext;

// One bucket book to export.
struct XmlFolderBook {
    int ID = 0;
    QString BasePath; // the storage folder
    QString Base;     // the storage alias
};

class XmlFolderExport : public QObject
{
    Q_OBJECT
public:
    // Books with an ID of 0 or below are left out. Cancelled is read before
    // every book and every chunk copied (the progress window's flag).
    XmlFolderExport(const QList<XmlFolderBook>& books, const QString& listFile, const QString& playListFileExt,
                    ProgramContext& context, const std::atomic<bool>& cancelled);

    // Measures every book (the bytes to copy), then copies them in order
    // (CopyBookToXMLFolder). Called in the worker thread; raises nothing:
    // what stops the run outside a book is kept in Error().
    void Run();

    // Copies the book into the next free BOOK_nnn folder, writes its
    // playlist and adds its element. A failure is logged and shown in its
    // own box and gives false; a cancel gives false without a box and sets
    // WasCancelled().
    bool CopyBookToXMLFolder(int index);

    // The list of the books copied, in bucket order; written by SaveList.
    const TXMLVelmora_importType& List() const { return FList; }
    // UTF-16 little-endian with a byte-order mark, as the importing
    // programs expect the package's list, replacing the file.
    void SaveList() const;

    int BooksDone() const { return FBooksDone; }
    bool WasCancelled() const { return FWasCancelled; }
    std::exception_ptr Error() const { return FError; }

Q_SIGNALS:
    // A book begins (Index counts among the exported books from 0) under
    // its catalogue title.
    void BookStarted(int index, const QString& caption);
    // A file begins, under its name in the package.
    void FileStarted(const QString& name);
    // Percentages of the current file and of all books.
    void Progress(int filePercent, int totalPercent);

private:
    struct Item {
        XmlFolderBook Book;
        QStringList Files; // in playing order, measured
        std::exception_ptr MeasureError;
    };

    void Measure();
    void CopyBook(const Item& item, int index);
    void ReportFailure(const std::exception& e);
    void CheckPackageNames(const QStringList& names) const;

    QList<Item> FItems;
    QString FListFile;
    QString FPlayListFileExt;
    ProgramContext& FContext;
    const std::atomic<bool>& FCancelled;
    TXMLVelmora_importType FList;
    qint64 FTotalSize = 0;
    qint64 FTotalCopied = 0;
    int FBooksDone = 0;
    bool FWasCancelled = false;
    std::exception_ptr FError;
};
