#pragma once
// The keyring of a test: secrets in memory, and a switch that makes every
// write fail as a locked or missing keyring does.

#include "import/ftp/SecretStore.h"
#include "shared/base/Exceptions.h"

#include <QMap>

class MemorySecretStore : public SecretStore
{
public:
    std::optional<QString> Read(const QString& key) override
    {
        if (!Secrets.contains(key))
            return std::nullopt;
        return Secrets.value(key);
    }
    void Write(const QString& key, const QString& secret) override
    {
        if (FailWrites)
            throw ZelvorError(QStringLiteral("The keyring is locked"));
        Secrets.insert(key, secret);
    }
    void Remove(const QString& key) override { Secrets.remove(key); }

    QMap<QString, QString> Secrets;
    bool FailWrites = false;
};
