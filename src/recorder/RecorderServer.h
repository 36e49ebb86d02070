#pragma once
// The recorder's bus object "/RecorderServer": the main program asks it for
// the busy card-reader slots and hands it recording jobs, one per slot. Every
// argument is outside input and is checked before anything changes: a
// refused job leaves no busy slot, no tray row and no thread. A call is
// answered before the recorder shows anything; a refusal is logged and then
// shown in the recorder, never returned to the caller.
//
// One object per process, so there is one busy-slot list per process: a
// client that reconnects still sees the slots its earlier connection filled.
// Everything here runs in the GUI thread; the recording threads reach the
// tray list only through queued signals.

#include "RecordParameters.h"
#include "shared/base/Prompts.h"
#include "shared/ipc/BusNames.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>

class ProgramContext;
class TRecorderThread;

class TRecorderServer : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    TRecorderServer(ProgramContext& context, RecordingJobList& jobs, RecordingResults& results,
                    QObject* parent = nullptr);
    ~TRecorderServer() override;

    static inline const QString& ObjectPath = RecorderObjectPath;
    static constexpr int SlotCount = 4;

    // Puts the object on the bus; before the name is taken, so that the first
    // call after the bus started the recorder finds it.
    bool Register(QDBusConnection bus);

    // The busy slots in the order their jobs started.
    const QList<int>& BusySlots() const { return FBusySlots; }

    // The job one AddNewRecording2 call describes: the arguments checked, the
    // reader and the books read. Changes nothing; throws with the refusal.
    TRecordParameters CheckNewRecording(const QString& BookGUIDs, const QString& BasePaths, const QString& UserGUID,
                                        const QString& DriveLetter, int SlotNumber);

    // Books a killed recorder left on the cards now present: whole ones get
    // their issue rows, half-written ones go (at the start, and on a job's
    // card before the job).
    void FinishBooksCutShort();

public Q_SLOTS:
    QString GetBusySlotNumbers();
    void AddNewRecording(const QString& BookGUIDs, const QString& UserGUID, const QString& DriveLetter, int SlotNumber);
    void AddNewRecording2(const QString& BookGUIDs, const QString& BasePaths, const QString& UserGUID,
                          const QString& DriveLetter, int SlotNumber);
    void Quit();

Q_SIGNALS:
    // A job call was answered (the recorder's windows may show from now on).
    void CallAnswered();
    // A job's thread ended and its result went to the pop-up.
    void JobEnded(const QString& jobId);
    void QuitRequested();

private:
    QString CheckCardPath(const QString& path, int slot);
    void StartJob(const TRecordParameters& job);
    void FinishBooksCutShort(const QStringList& cards);
    void RecordingThreadTerminated(TRecorderThread* thread);
    void LogAcceptedJob(const TRecordParameters& job);
    // The error box of a refused or failed job. One at a time: an error that
    // comes while the box is open (it is logged already) is counted in it.
    void ShowErrorBox(const QString& text);

    ProgramContext& FContext;
    RecordingJobList& FJobs;
    RecordingResults& FResults;
    QList<int> FBusySlots;
    OneAtATime FErrorBox;
    QString FErrorBoxFirst;   // the error the open box was opened for
    QString FErrorBoxShown;   // what it says now
    int FErrorsMeanwhile = 0; // errors that came while it was open
};
