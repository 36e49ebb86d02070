#pragma once
// The main program's link to the recorder program: the first showing of the
// main window makes sure the recorder can be reached before anything else,
// and the record action asks it for its busy slots and hands it jobs.
// The recorder is a D-Bus service that the bus starts on demand; the window
// asks through this interface so that tests put a fake in its place.

#include "shared/ipc/BusNames.h"
#include <QDBusConnection>
#include <QList>
#include <QString>

enum class RecorderState {
    Ready,
    // The bus cannot start the recorder (no service file, or its start failed).
    ClassNotRegistered,
    // The recorder runs but does not offer the interface that takes jobs with
    // book GUIDs and a slot number (an older recorder).
    NoRecorderServer2,
};

class RecorderConnection
{
public:
    virtual ~RecorderConnection() = default;
    // Starts the recorder when it does not run and checks its interfaces.
    virtual RecorderState Connect() = 0;
    // The slots the recorder is writing to now. A failed call raises
    // ZelvorError with the bus's error text. The defaults of both calls
    // serve the fakes of tests that never record: no busy slot, and a job
    // refused with ZelvorError.
    virtual QList<int> GetBusySlotNumbers() { return {}; }
    // Hands over one job: book GUIDs and their storage folders, each line
    // ending in CR LF, the reader's GUID, the card's mount path and the slot.
    // Returns once the recorder accepted or refused it (a refusal is shown by
    // the recorder); a failed call raises ZelvorError with the bus's text.
    virtual void AddNewRecording2(const QString& bookGuids, const QString& basePaths, const QString& userGuid,
                                  const QString& mountPath, int slotNumber);
};

// Connects Recorder again after the settings changed (none: nothing to do);
// raises ZelvorError when the recorder cannot be reached or is too old.
void ReconnectRecorder(RecorderConnection* recorder);

// Slot numbers of the recorder's answer, one per line (CR LF or LF).
QList<int> ParseSlotNumbers(const QString& text);

// The recorder on a D-Bus connection (the session bus in the program).
class DBusRecorderConnection : public RecorderConnection
{
public:
    explicit DBusRecorderConnection(QDBusConnection bus) : FBus(std::move(bus)) {}
    RecorderState Connect() override;
    QList<int> GetBusySlotNumbers() override;
    void AddNewRecording2(const QString& bookGuids, const QString& basePaths, const QString& userGuid,
                          const QString& mountPath, int slotNumber) override;

private:
    QDBusConnection FBus;
};

// Whether introspection data of an object names the interface.
bool IntrospectionHasInterface(const QString& xml, const QString& interfaceName);
