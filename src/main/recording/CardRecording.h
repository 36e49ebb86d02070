#pragma once
// The main program's own writing of chosen bucket books onto the one card:
// each book into the first free book folder, its files in playing order,
// its playlist, its preview when the settings ask for it, and one issue row.
// It runs in a worker thread while the progress window and the main window
// stay responsive; what the windows show comes out as queued signals.
//
// A book counts only once it is whole on the card: the issue row is written
// after the playlist and the flush, so a cancel or a card pulled out during
// a book leaves neither its folder nor an issue row, and the books before it
// stay as they are.

#include "cards/ui/RecBucketForm.h"
#include "shared/base/LogUtils.h"
#include "shared/catalogue/Storage.h"
#include "shared/catalogue/UserDatabase.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>

class LocalizedTexts;

// What the run needs of the settings, copied before it starts.
struct CardRecordingSettings {
    QString CardRoot; // the card's mount path
    QString PlayListFileExt;
    bool WritePreview = true;
    QString StatisticDatabaseFile; // full path
    QString Workstation;           // the computer's name in the issue rows
    QList<Storage> Storages;       // for the books' storage aliases
};

class CardRecording : public QObject
{
    Q_OBJECT
public:
    // Items are the record dialog's chosen books, their files in playing
    // order. Cancelled is read before every chunk copied (the progress
    // window's flag).
    CardRecording(QList<RecBucketEntry> items, TUserData reader, CardRecordingSettings settings,
                  const LocalizedTexts& texts, ProgramLog log, const std::atomic<bool>& cancelled);

    // Writes the books in order; stops at the first error, which Error()
    // then holds. Called in the worker thread.
    void Run();

    int BooksDone() const { return FBooksDone; }
    std::exception_ptr Error() const { return FError; }

Q_SIGNALS:
    // A book begins (Index counts from 0).
    void BookStarted(int index, const QString& caption);
    // A file begins, under its name on the card ("0003.mp3").
    void FileStarted(const QString& cardName);
    // Percentages of the current file and of all books.
    void Progress(int filePercent, int totalPercent);

private:
    void WriteBook(const RecBucketEntry& item);
    void Report(qint64 fileCopied, qint64 fileSize);

    QList<RecBucketEntry> FItems;
    TUserData FReader;
    CardRecordingSettings FSettings;
    const LocalizedTexts& FTexts;
    ProgramLog FLog;
    const std::atomic<bool>& FCancelled;
    qint64 FTotalSize = 0;
    qint64 FTotalCopied = 0;
    int FBooksDone = 0;
    std::exception_ptr FError;
};

// The log line of a book that begins: title, author and the reader's
// surname, with the code for any reader but the default one.
QString StartRecordingLogLine(const QString& title, const QString& author, const TUserData& reader);

// Whether the reader is the default reader (the null GUID).
bool IsDefaultReader(const TUserData& reader);
