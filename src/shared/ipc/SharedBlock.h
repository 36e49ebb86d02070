#pragma once
// A small block of named, typed fields shared by the running programs of the
// system, guarded by a mutex between them and announced by a change signal.
// Its main use is to tell a program whether it is the first of the system to
// start: the program that finds the block new runs OnFirstOpen, later ones
// do not.
//
// Everything lives in lock files in $XDG_RUNTIME_DIR, named after the block:
//   <Name>_Mutex    the mutex: held with an exclusive flock
//   <Name>.presence every program with the block open holds a shared flock on
//                   it; a program that can lock it exclusively (under the
//                   mutex) is alone, so the block is new
//   <Name>          the block's bytes (fields, marker, check byte)
//   <Name>_Event    the change signal: a counter bumped at every write
// The kernel drops a program's locks when it ends or crashes, so a program
// started after all others ended, however they ended, is first again.
//
// No operation throws: failures set LastError and return false, -1 or an
// empty value.

#include "shared/base/FileSystem.h"

#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class TBaseMemoryFields
{
public:
    // Field kinds and their sizes in the block.
    enum : quint8 {
        fkInteger = 0,  // 4 bytes, 32-bit signed
        fkDouble = 1,   // 8 bytes
        fkDateTime = 2, // 8 bytes, a TDateTime
    };

    // LastError codes.
    enum : int {
        errNone = 0,
        errBadKind = 1,
        errNoField = 2,
        errBlock = 3, // the block or presence file could not be made
        errMutex = 4, // the mutex file could not be made
        errEvent = 5, // the change signal could not be made
        errDuplicate = 6,
        errListener = 7, // the listener's wait failed; it stopped for good
        errOpen = 8,     // AddField after Open
    };

    TBaseMemoryFields();
    virtual ~TBaseMemoryFields();
    TBaseMemoryFields(const TBaseMemoryFields&) = delete;
    TBaseMemoryFields& operator=(const TBaseMemoryFields&) = delete;

    // Declares a field; fields lie in the block in the order of declaration
    // from offset 0, without gaps. The offset, or -1 (errOpen, errDuplicate).
    int AddField(const QString& name, int kind);
    void Clear();
    bool IsOpen() const;

    virtual int GetSize();
    // An int (integer kind) or a double (the other kinds) from the local copy;
    // the value is cleared first, and stays empty on failure.
    virtual bool GetValue(const QString& fieldName, QVariant& value);
    virtual bool SetValue(const QString& fieldName, const QVariant& value);
    virtual void SetName(const QString& name);
    virtual QString GetName() const;
    virtual bool Open();
    virtual void Close();

    int LastError() const { return FLastError.load(); }

protected:
    struct FieldPlace {
        quint8 kind = 0;
        int offset = 0;
    };
    static int KindSize(int kind);
    // Stores Value into Buffer; the caller holds the local lock.
    bool StoreValue(const QString& fieldName, const QVariant& value);
    // The field's place in the open buffer; null (with the error set) for an
    // unknown field, a field of no known kind, or a block that is not open.
    const FieldPlace* LocateField(const QString& fieldName);
    void SetLastError(int code) { FLastError.store(code); }
    QString LockFilePath(const QString& suffix) const;

    std::map<QString, FieldPlace> Fields;
    QString Name;
    int FRunningSize = 0;
    std::vector<unsigned char> Buffer;
    int Size = 0;
    FileHandle FMutexFile;
    bool FOpen = false;
    // Guards Buffer and the fields between this program's threads; flock
    // alone cannot, as every thread shares the process's lock.
    mutable std::recursive_mutex FLocalMutex;

private:
    std::atomic<int> FLastError{0};
};

class TBaseSinchroPoint : public TBaseMemoryFields
{
public:
    using Handler = std::function<void(TBaseSinchroPoint* sender)>;

    TBaseSinchroPoint();
    ~TBaseSinchroPoint() override;

    int GetSize() override;
    bool SetValue(const QString& fieldName, const QVariant& value) override;
    // Opens the block and takes part in it until Close. OnFirstOpen runs in
    // the caller's thread, with the block's mutex held, so a program starting
    // at the same moment waits until the first one's handler is done.
    bool Open() override;
    void Close() override;

    // Called in the thread of Open when this program finds the block new.
    Handler OnFirstOpen;
    // Called in the listener thread, not the main thread, when another
    // program wrote the block; handlers must be thread-safe.
    Handler OnChange;

    // True when this Open found the block new.
    bool WasFirstOpen() const { return FFirstOpen; }

    // Holds the block's mutex between the programs for a scope; re-entrant
    // in one thread (OnFirstOpen may take it again). Does nothing while the
    // block is not open. Used to keep readers of data that the first-open
    // handler writes from seeing it half written.
    class Locker
    {
    public:
        explicit Locker(TBaseSinchroPoint* block);
        ~Locker();
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

    private:
        TBaseSinchroPoint* FBlock;
    };

    // The folder of the lock files: $XDG_RUNTIME_DIR, or Qt's runtime
    // folder when the variable is not set; empty when there is none, and
    // the block then does not open.
    static QString LockFolder();

private:
    class TListener;
    friend class Locker;

    void Lock();
    void Unlock();
    bool ReadBlock();
    bool WriteBlock();
    bool PulseEvent();
    quint64 ReadEventCounter() const;
    void ChangeHandling();
    void StopListener();
    void CloseFiles();

    FileHandle FBlockFile;
    FileHandle FPresenceFile;
    FileHandle FEventFile;
    int FLockDepth = 0; // of this program's holder of FLocalMutex
    std::atomic<bool> Busy{false};
    std::atomic<quint64> FSeenEvent{0};
    bool FFirstOpen = false;
    std::unique_ptr<TListener> FListener;
};
