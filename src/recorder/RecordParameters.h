#pragma once

// One recording job as the server accepted it. Copied by value into the
// recording thread, the tray list and the result pop-up, so each keeps its
// own copy while the others change theirs.

#include "shared/catalogue/BookRecordset.h"
#include "shared/catalogue/UserDatabase.h"

#include <QString>

struct TRecordParameters {
    QString JobID;      // GUID text of the job, braces included
    QString ReaderName; // the reader as shown (the default reader's localized text)
    qint32 Slot = 0;    // card-reader slot 1..4
    QString Drive;      // the card's mount path, ending in "/"
    TUserData User;
    TBookDataArray Books;
    qint32 BookCount = 0;
    qint32 BooksDone = 0;
    quint32 StartTick = 0; // milliseconds of the recorder's monotonic clock when accepted
};

// The tray window's job list as the server and the threads see it. All calls
// come in the GUI thread.
class RecordingJobList
{
public:
    virtual ~RecordingJobList() = default;
    virtual void AddRecordingJob(const TRecordParameters& job) = 0;
    virtual void RemoveRecordingJob(const QString& jobId) = 0;
    virtual void UpdateRecordingJob(const QString& jobId, qint32 booksDone, qint64 totalBytes, qint64 bytesDone) = 0;
};

// The result pop-up as the end-of-job handler sees it (GUI thread).
class RecordingResults
{
public:
    virtual ~RecordingResults() = default;
    virtual void AddResult(const QString& text, const TRecordParameters& job) = 0;
};
