#pragma once
// One running copy per program and user session. The running copy owns the
// program's bus name on the session bus ("org.varnholt.Zelvor" and its
// siblings) and answers Activate on the object /Instance; a second start finds
// the name taken, asks the first copy to show itself and ends. Without a
// session bus a lock file in the runtime folder stands in for the name (the
// second copy then cannot reach the first and just ends).
//
// No widget here: the program connects ActivateRequested to its main window.

#include "shared/base/LogUtils.h"

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // busName such as "org.varnholt.Zelvor"; the lock file is named after its
    // last part. A first copy that cannot be reached is reported in Log.
    SingleInstance(const QString& busName, const ProgramLog& log, QObject* parent = nullptr);
    ~SingleInstance() override;

    static inline const QString ObjectPath = QStringLiteral("/Instance");

    // Takes the program's place. False when another copy holds it.
    // Register the program's other bus objects before calling this: a caller
    // that starts the program through the bus may call them as soon as the
    // name is owned.
    bool Acquire();

    // From a second copy: asks the running one to show itself and waits for
    // its answer (at most timeoutMs). False when it could not be reached.
    bool ActivateRunning(int timeoutMs = 5000);

    // Whether the place is held through the bus (false: through the lock file).
    bool UsesBus() const { return FUsesBus; }

    const QString& BusName() const { return FBusName; }

public Q_SLOTS:
    // Called over the bus by a second copy.
    void Activate();

Q_SIGNALS:
    void ActivateRequested();

private:
    QString lockFilePath() const;

    QString FBusName;
    const ProgramLog& FLog;
    bool FUsesBus = false;
    bool FRegistered = false;
    std::unique_ptr<QLockFile> FLock;
};
