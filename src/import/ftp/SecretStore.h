#pragma once
// Where the FTP servers' passwords live: the desktop keyring, never the
// queue database, a log line or a URL. The import program owns one store;
// tests hand in a store in memory.
//
// A store is used from the GUI thread only (the keyring answers through its
// event loop); a download thread gets the password it needs handed over.

#include <QString>

#include <memory>
#include <optional>

class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The secret under Key; nothing when none is stored. Throws ZelvorError
    // when the keyring cannot be asked.
    virtual std::optional<QString> Read(const QString& key) = 0;
    // Stores or replaces the secret; throws ZelvorError on failure.
    virtual void Write(const QString& key, const QString& secret) = 0;
    // Removes the secret; a missing one is no error.
    virtual void Remove(const QString& key) = 0;
};

// The desktop keyring through the Secret Service, under the service name
// "Zelvor".
std::unique_ptr<SecretStore> MakeKeyringSecretStore();

// The key of a server's password: the server's ID in the queue database of
// this computer.
QString FtpPasswordKey(qint64 serverID);
