#pragma once
// One recording job written to its card: the books one after another, each
// into the first free book folder, with its playlist, its preview when the
// settings ask for it, and one issue row in the statistics database. One
// thread per job; the jobs of several slots run at once. The thread never
// touches the tray list or the pop-up: progress goes out as a queued signal
// and the server's end-of-job handler runs on finished().

#include "RecordParameters.h"
#include "cards/CardLayout.h"

#include <QString>
#include <QStringList>
#include <QThread>

class LocalizedTexts;

// What the thread needs of the settings, copied when the job starts, so that
// a later job start that reloads the settings cannot change them under it.
struct RecordingSettings {
    QString PlayListFileExt;
    bool WritePreview = true;
    QString StatisticDatabaseFile; // the statistics database, full path
    QString Workstation;           // the computer's name in the issue rows
};

class TRecorderThread : public QThread
{
    Q_OBJECT
public:
    TRecorderThread(const TRecordParameters& job, RecordingSettings settings, const LocalizedTexts& texts,
                    QObject* parent = nullptr);
    ~TRecorderThread() override;

    // The job as the thread left it (BooksDone counted); read after finished().
    const TRecordParameters& Job() const { return FJob; }
    // Whether the job ended with an error, and its text.
    bool Failed() const { return FFailed; }
    const QString& ErrorText() const { return FErrorText; }

Q_SIGNALS:
    // Bytes of the whole job (sizes measured first) and bytes copied so far.
    void Progress(const QString& jobId, qint32 booksDone, qint64 totalBytes, qint64 bytesDone);

protected:
    void run() override;

private:
    void Execute();
    void WriteBook(const TBookData& book, const QStringList& files);

    TRecordParameters FJob;
    RecordingSettings FSettings;
    const LocalizedTexts& FTexts;
    qint64 FTotalBytes = 0;
    qint64 FBytesDone = 0;
    bool FFailed = false;
    QString FErrorText;
};

// The folder of a book in its storage: the storage folder and the book's ID.
QString BookStorageFolder(const TBookData& book);
// The tag values of a book's playlist.
BookTagValues BookTagValuesOf(const TBookData& book);
