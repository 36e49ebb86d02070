/*
 * Shares a small block of typed fields among the programs of a session through files in the
 * runtime folder. The block file holds the field values followed by a marker and a check byte. A
 * "_Mutex" file is flocked around block reads and writes, a "_Event" file holds a counter that
 * each writer bumps, and a ".presence" file tells whether other programs have the block open.
 * TBaseMemoryFields lays the fields out with AddField before Open and keeps the local copy in
 * Buffer. TBaseSinchroPoint adds the files and a TListener thread that notices counter changes,
 * re-reads the block and calls OnChange.
 */
#include "shared/ipc/SharedBlock.h"

#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"

#include <QDir>
#include <QFile>

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{

// The system's marker: a block that does not end in it (and its check byte)
// was not written by a program of this system with this field list.
constexpr std::array<unsigned char, 16> BlockMarker = {0x52, 0x0E, 0x1C, 0x6B, 0x0A, 0x3F, 0x47, 0x4D,
                                                       0x9E, 0x2B, 0x7A, 0x5D, 0x4C, 0x1F, 0x8E, 0x30};
// Marker plus check byte. With two integer fields and one double, the block is 4+4+8+17 = 33
// bytes.
constexpr int TrailerSize = int(BlockMarker.size()) + 1;

FileHandle openLockFile(const QString& path)
{
    return FileHandle::Open(path, O_RDWR | O_CREAT, 0600);
}

// Retries only while a signal interrupts flock; any other failure returns nonzero, with errno from
// flock.
int flockRetry(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

// Reaching end of file stops the loop without failing, and *got tells how many bytes arrived. Only
// a read error returns false, and then *got is left as it was.
bool readAt(int fd, void* data, size_t size, off_t offset, size_t* got)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char*>(data) + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += size_t(n);
    }
    *got = done;
    return true;
}

// Unlike readAt, a zero-byte write counts as a failure; otherwise the loop could spin without
// progress.
bool writeAt(int fd, const void* data, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, static_cast<const char*>(data) + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Sums every byte but the last, which is the check byte's own slot, modulo 256. For bytes 1, 2,
// 255 and then the slot, the result is (1+2+255)&0xFF = 2.
unsigned char checkByte(const std::vector<unsigned char>& buffer)
{
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < buffer.size(); ++i)
        sum += buffer[i];
    return static_cast<unsigned char>(sum & 0xFF);
}

// Both the marker right before the last byte and a matching check byte are needed. A block laid
// out for a different size has its marker elsewhere and fails.
bool carriesMarker(const std::vector<unsigned char>& buffer)
{
    if (buffer.size() < size_t(TrailerSize))
        return false;
    const size_t markerAt = buffer.size() - size_t(TrailerSize);
    return std::memcmp(buffer.data() + markerAt, BlockMarker.data(), BlockMarker.size()) == 0 &&
           buffer.back() == checkByte(buffer);
}

} // namespace

// ---------------------------------------------------------------------------
// TBaseMemoryFields

TBaseMemoryFields::TBaseMemoryFields() = default;

TBaseMemoryFields::~TBaseMemoryFields()
{
    TBaseMemoryFields::Close();
    Clear();
}

// Zero marks an unknown kind: LocateField reports errBadKind for it, and
// TBaseSinchroPoint::GetSize turns the whole block size into 0.
int TBaseMemoryFields::KindSize(int kind)
{
    switch (kind) {
    case fkInteger:
        return 4;
    case fkDouble:
    case fkDateTime:
        return 8;
    default:
        return 0;
    }
}

// Offsets are given out in the order fields are added, each right after the one before: an integer
// and then a double get 0 and 4. Refused while open, since Buffer's size was fixed by Open.
int TBaseMemoryFields::AddField(const QString& name, int kind)
{
    std::lock_guard lock(FLocalMutex);
    if (FOpen) {
        SetLastError(errOpen);
        return -1;
    }
    if (Fields.count(name)) {
        SetLastError(errDuplicate);
        return -1;
    }
    const int size = KindSize(kind);
    if (size == 0)
        SetLastError(errBadKind);
    const int offset = FRunningSize;
    Fields[name] = FieldPlace{static_cast<quint8>(kind), offset};
    FRunningSize += size;
    return offset;
}

void TBaseMemoryFields::Clear()
{
    std::lock_guard lock(FLocalMutex);
    Fields.clear();
    FRunningSize = 0;
}

bool TBaseMemoryFields::IsOpen() const
{
    std::lock_guard lock(FLocalMutex);
    return FOpen;
}

int TBaseMemoryFields::GetSize()
{
    return FRunningSize;
}

// Integer fields come back as int and every other kind as double. value is cleared first, so a
// failed lookup leaves it empty.
bool TBaseMemoryFields::GetValue(const QString& fieldName, QVariant& value)
{
    value.clear();
    std::lock_guard lock(FLocalMutex);
    const FieldPlace* found = LocateField(fieldName);
    if (!found)
        return false;
    const FieldPlace field = *found;
    if (field.kind == fkInteger) {
        qint32 v;
        std::memcpy(&v, Buffer.data() + field.offset, sizeof v);
        value = int(v);
    } else {
        double v;
        std::memcpy(&v, Buffer.data() + field.offset, sizeof v);
        value = v;
    }
    return true;
}

// Callers hold FLocalMutex. Besides an unknown name, a field whose bytes lie past Buffer's end is
// refused, as happens while Buffer is empty before Open or after Close.
const TBaseMemoryFields::FieldPlace* TBaseMemoryFields::LocateField(const QString& fieldName)
{
    const auto it = Fields.find(fieldName);
    if (it == Fields.end()) {
        SetLastError(errNoField);
        return nullptr;
    }
    const int size = KindSize(it->second.kind);
    if (size == 0) {
        SetLastError(errBadKind);
        return nullptr;
    }
    if (size_t(it->second.offset + size) > Buffer.size())
        return nullptr; // not open
    return &it->second;
}

// Changes only the local copy. In TBaseSinchroPoint, WriteBlock carries the change to the other
// programs.
bool TBaseMemoryFields::StoreValue(const QString& fieldName, const QVariant& value)
{
    const FieldPlace* found = LocateField(fieldName);
    if (!found)
        return false;
    const FieldPlace field = *found;
    if (field.kind == fkInteger) {
        const qint32 v = value.toInt();
        std::memcpy(Buffer.data() + field.offset, &v, sizeof v);
    } else {
        const double v = value.toDouble();
        std::memcpy(Buffer.data() + field.offset, &v, sizeof v);
    }
    return true;
}

bool TBaseMemoryFields::SetValue(const QString& fieldName, const QVariant& value)
{
    std::lock_guard lock(FLocalMutex);
    return StoreValue(fieldName, value);
}

void TBaseMemoryFields::SetName(const QString& name)
{
    std::lock_guard lock(FLocalMutex);
    Name = name;
}

QString TBaseMemoryFields::GetName() const
{
    std::lock_guard lock(FLocalMutex);
    return Name;
}

// The files of one block share its name, with "/" turned into "_" so it stays one file name; a
// block named "a/b" uses folder+"a_b", folder+"a_b_Mutex" and so on.
QString TBaseMemoryFields::LockFilePath(const QString& suffix) const
{
    // Without a runtime folder there is no block: a path of the working
    // folder or of "/" would be no place for it.
    const QString folder = TBaseSinchroPoint::LockFolder();
    if (folder.isEmpty())
        return {};
    QString name = Name;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return folder + name + suffix;
}

// Buffer starts zeroed, GetSize bytes long, so a field that was never written reads as 0.
bool TBaseMemoryFields::Open()
{
    std::lock_guard lock(FLocalMutex);
    FMutexFile = openLockFile(LockFilePath(QStringLiteral("_Mutex")));
    if (!FMutexFile.valid()) {
        SetLastError(errMutex);
        return false;
    }
    Buffer.assign(size_t(std::max(GetSize(), 0)), 0);
    FOpen = true;
    return true;
}

void TBaseMemoryFields::Close()
{
    std::lock_guard lock(FLocalMutex);
    FMutexFile.Close();
    Buffer.clear();
    FOpen = false;
}

// ---------------------------------------------------------------------------
// TBaseSinchroPoint::TListener: waits for the change signal of other programs.

class TBaseSinchroPoint::TListener
{
public:
    // The eventfd lets Stop wake the poll at once, and the inotify watch on the "_Event" file
    // wakes it when another program bumps the counter. If the watch cannot be set, the inotify
    // handle is closed and Execute polls instead. The thread starts only after both handles exist.
    explicit TListener(TBaseSinchroPoint* owner) : Owner(owner)
    {
        FStopFd = FileHandle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        FInotifyFd = FileHandle(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (FInotifyFd.valid() &&
            ::inotify_add_watch(FInotifyFd.get(), NativePath(owner->LockFilePath(QStringLiteral("_Event"))).constData(),
                                IN_MODIFY | IN_CLOSE_WRITE) < 0)
            FInotifyFd.Close();
        FThread = std::thread([this] { Execute(); });
    }

    ~TListener()
    {
        Stop();
        if (FThread.joinable())
            FThread.join();
        FStopFd.Close();
        FInotifyFd.Close();
    }

    // Ends the wait at once.
    void Stop()
    {
        // FTerminated is set before the wake-up, so the thread sees it at its check after poll
        // returns.
        FTerminated = true;
        if (FStopFd.valid()) {
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t n = ::write(FStopFd.get(), &one, sizeof one);
        }
    }

private:
    void Execute()
    {
        // Without inotify the counter is polled, as often as the original
        // wait's time-out; with it the time-out is only a safety net.
        const int timeout = FInotifyFd.valid() ? 1000 : 100;
        while (!FTerminated) {
            pollfd fds[2] = {{FStopFd.get(), POLLIN, 0}, {FInotifyFd.get(), POLLIN, 0}};
            const int n = ::poll(fds, FInotifyFd.valid() ? 2 : 1, timeout);
            if (n < 0 && errno == EINTR)
                continue;
            // A poll error other than EINTR, or having no eventfd, ends the thread for good with
            // errListener.
            if (n < 0 || !FStopFd.valid()) {
                Owner->SetLastError(errListener);
                return;
            }
            if (FTerminated)
                return;
            // The events only wake the thread. They are drained until the non-blocking read has
            // nothing left, and the counter alone decides whether a change happened.
            if (FInotifyFd.valid() && (fds[1].revents & POLLIN)) {
                char events[4096];
                while (::read(FInotifyFd.get(), events, sizeof events) > 0) {
                }
            }
            // exchange stores the new counter and returns the old one in one step. Seen 5 and file
            // 6 runs the handler and leaves 6 as seen. The counter is also read after a time-out,
            // so a missed event is caught within a second.
            const quint64 counter = Owner->ReadEventCounter();
            if (counter != Owner->FSeenEvent.exchange(counter))
                Owner->ChangeHandling();
        }
    }

    TBaseSinchroPoint* Owner;
    std::atomic<bool> FTerminated{false};
    FileHandle FStopFd;
    FileHandle FInotifyFd;
    std::thread FThread;
};

// ---------------------------------------------------------------------------
// TBaseSinchroPoint

TBaseSinchroPoint::TBaseSinchroPoint() = default;

TBaseSinchroPoint::~TBaseSinchroPoint()
{
    TBaseSinchroPoint::Close();
}

QString TBaseSinchroPoint::LockFolder()
{
    return GetRuntimeFolder();
}

// Worked out as the trailer plus each field's size, or 0 if any kind is unknown. A nonzero result
// is kept in Size, so fields added later do not change it.
int TBaseSinchroPoint::GetSize()
{
    std::lock_guard lock(FLocalMutex);
    if (Size == 0) {
        int size = TrailerSize;
        for (const auto& [name, field] : Fields) {
            const int fieldSize = KindSize(field.kind);
            if (fieldSize == 0) {
                size = 0;
                break;
            }
            size += fieldSize;
        }
        Size = size;
    }
    return Size;
}

// Nestable. SetValue already holds FLocalMutex when its Locker calls here, so the mutex is
// re-entered. Only the outermost Lock takes the flock on "_Mutex", and only the outermost Unlock
// drops it.
void TBaseSinchroPoint::Lock()
{
    FLocalMutex.lock();
    if (FLockDepth++ == 0 && FMutexFile.valid())
        flockRetry(FMutexFile.get(), LOCK_EX);
}

void TBaseSinchroPoint::Unlock()
{
    if (--FLockDepth == 0 && FMutexFile.valid())
        flockRetry(FMutexFile.get(), LOCK_UN);
    FLocalMutex.unlock();
}

// A null or closed block is not locked, and the Locker does nothing.
TBaseSinchroPoint::Locker::Locker(TBaseSinchroPoint* block) : FBlock(block && block->IsOpen() ? block : nullptr)
{
    if (FBlock)
        FBlock->Lock();
}

TBaseSinchroPoint::Locker::~Locker()
{
    if (FBlock)
        FBlock->Unlock();
}

bool TBaseSinchroPoint::ReadBlock()
{
    size_t got = 0;
    if (!FBlockFile.valid() || !readAt(FBlockFile.get(), Buffer.data(), Buffer.size(), 0, &got))
        return false;
    // A block shorter than ours (new, or of another field list) reads as zeros.
    std::fill(Buffer.begin() + qsizetype(got), Buffer.end(), 0);
    return true;
}

// Stamps the marker and check byte into Buffer first, so every block written carries them.
// ftruncate cuts off bytes left by a longer block.
bool TBaseSinchroPoint::WriteBlock()
{
    if (!FBlockFile.valid() || Buffer.size() < size_t(TrailerSize))
        return false;
    std::copy(BlockMarker.begin(), BlockMarker.end(), Buffer.end() - TrailerSize);
    Buffer.back() = checkByte(Buffer);
    return writeAt(FBlockFile.get(), Buffer.data(), Buffer.size(), 0) &&
           ::ftruncate(FBlockFile.get(), off_t(Buffer.size())) == 0;
}

// A missing event file, or one shorter than eight bytes, reads as 0.
quint64 TBaseSinchroPoint::ReadEventCounter() const
{
    quint64 counter = 0;
    size_t got = 0;
    if (!FEventFile.valid() || !readAt(FEventFile.get(), &counter, sizeof counter, 0, &got) || got != sizeof counter)
        return 0;
    return counter;
}

// SetValue calls this under the block's flock, so two programs cannot both bump the counter to the
// same number.
bool TBaseSinchroPoint::PulseEvent()
{
    const quint64 counter = ReadEventCounter() + 1;
    // Our own listener must not report our own write as a change.
    FSeenEvent.store(counter);
    return writeAt(FEventFile.get(), &counter, sizeof counter, 0);
}

// If this block is already writing or handling a change, the call fails at once instead of
// waiting. The steps run in order: store into Buffer, write the whole block, then bump the
// counter, so a listener woken by the counter reads the new values.
bool TBaseSinchroPoint::SetValue(const QString& fieldName, const QVariant& value)
{
    bool expected = false;
    if (!Busy.compare_exchange_strong(expected, true))
        return false;
    bool ok = false;
    {
        std::lock_guard local(FLocalMutex);
        if (FOpen) {
            Locker lock(this);
            ok = StoreValue(fieldName, value) && WriteBlock();
            if (ok)
                ok = PulseEvent();
        }
    }
    Busy.store(false);
    return ok;
}

// Runs on the listener thread. If Busy is taken, the change is skipped rather than waited for; its
// counter already counts as seen. OnChange runs after the lock is released, on a Buffer just
// re-read.
void TBaseSinchroPoint::ChangeHandling()
{
    bool expected = false;
    if (!Busy.compare_exchange_strong(expected, true))
        return;
    {
        Locker lock(this);
        ReadBlock();
    }
    if (OnChange)
        OnChange(this);
    Busy.store(false);
}

bool TBaseSinchroPoint::Open()
{
    if (IsOpen())
        return true;
    FFirstOpen = false;
    // Any field of unknown kind makes the size 0, and the block stays closed.
    if (GetSize() <= 0)
        return false;

    bool ok = true;
    FBlockFile = openLockFile(LockFilePath(QString()));
    FPresenceFile = openLockFile(LockFilePath(QStringLiteral(".presence")));
    if (!FBlockFile.valid() || !FPresenceFile.valid()) {
        SetLastError(errBlock);
        ok = false;
    }
    if (ok) {
        FEventFile = openLockFile(LockFilePath(QStringLiteral("_Event")));
        if (!FEventFile.valid()) {
            SetLastError(errEvent);
            ok = false;
        }
    }
    if (ok) {
        // The counter as it stands now counts as seen, so changes made before this open never
        // reach OnChange.
        FSeenEvent.store(ReadEventCounter());
        ok = TBaseMemoryFields::Open();
    }
    if (ok)
        FListener = std::make_unique<TListener>(this);
    if (ok) {
        Locker lock(this);
        // Under the mutex nobody else is testing presence: when the presence
        // file can be locked exclusively, no other program has the block
        // open, and whatever the block file holds is left from programs that
        // ended (or crashed). Dropping it makes the block new, as a mapping
        // is new when its last user has closed it.
        if (flockRetry(FPresenceFile.get(), LOCK_EX | LOCK_NB) == 0) {
            ok = ::ftruncate(FBlockFile.get(), 0) == 0;
        } else if (errno != EWOULDBLOCK) {
            ok = false;
        }
        // Every program with the block open holds the presence file shared;
        // turning our exclusive lock into a shared one cannot be raced, as
        // others take it exclusively only under the mutex we hold.
        ok = ok && flockRetry(FPresenceFile.get(), LOCK_SH) == 0;
        if (!ok)
            SetLastError(errBlock);
        // A block without the marker (new, emptied above, or of another field list) is a first
        // open. OnFirstOpen runs under the lock and can fill Buffer with starting values before
        // WriteBlock stamps it, so no other program reads the block before then.
        if (ok && ReadBlock()) {
            if (!carriesMarker(Buffer)) {
                FFirstOpen = true;
                if (OnFirstOpen)
                    OnFirstOpen(this);
                WriteBlock();
            }
            ok = carriesMarker(Buffer);
        } else {
            ok = false;
        }
    }
    // Any failed step closes whatever was opened, the listener included.
    if (!ok)
        Close();
    return ok;
}

void TBaseSinchroPoint::StopListener()
{
    FListener.reset();
}

void TBaseSinchroPoint::CloseFiles()
{
    // Closing the presence file drops this program's shared lock on it.
    FPresenceFile.Close();
    FBlockFile.Close();
    FEventFile.Close();
}

void TBaseSinchroPoint::Close()
{
    // The listener is stopped and joined before FLocalMutex is taken. Its ChangeHandling takes
    // that mutex through Locker, so joining while holding it could wait forever.
    StopListener();
    std::lock_guard lock(FLocalMutex);
    CloseFiles();
    TBaseMemoryFields::Close();
}
