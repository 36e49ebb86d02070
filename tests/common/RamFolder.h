#pragma once
// A temporary folder on a memory file system where the machine has one. Every
// ini write syncs its file; tests that write hundreds of times are about
// locking and contents, not about a busy disk's sync latency.

#include <QDir>
#include <QTemporaryDir>

inline QString RamFolderTemplate()
{
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/zlv-test-XXXXXX")
                                                     : QDir::tempPath() + QStringLiteral("/zlv-test-XXXXXX");
}
