#pragma once
// The keyring of a test: secrets in memory, and switches that make writes
// fail as a locked keyring does, or everything as a desktop without one.

#include "import/ftp/SecretStore.h"
#include "shared/base/Exceptions.h"

#include <QMap>

class MemorySecretStore : public SecretStore
{
public:
    std::optional<QString> Read(const QString& key) override
    {
        if (Unavailable)
            throw ZelvorError(QStringLiteral("No keyring"));
        if (!Secrets.contains(key))
            return std::nullopt;
        return Secrets.value(key);
    }
    void Write(const QString& key, const QString& secret) override
    {
        if (FailWrites || Unavailable)
            throw ZelvorError(QStringLiteral("The keyring is locked"));
        Secrets.insert(key, secret);
    }
    void Remove(const QString& key) override
    {
        if (Unavailable)
            throw ZelvorError(QStringLiteral("No keyring"));
        Secrets.remove(key);
    }

    QMap<QString, QString> Secrets;
    bool FailWrites = false;
    bool Unavailable = false;
};
