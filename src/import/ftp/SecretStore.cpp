/*
 * Implements SecretStore on the desktop keyring through QtKeychain, keeping every secret under one
 * fixed service name and a key built by FtpPasswordKey. Each call creates a job on the stack and
 * runs it to its end in a local event loop. Any keychain error other than a missing entry becomes
 * a LocalizedError carrying an English text and a language-file key.
 */
#include "import/ftp/SecretStore.h"

#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace
{

const QString KeyringService = QStringLiteral("Zelvor");

// Runs a keyring job to its end in a local event loop: the Secret Service
// answers over the session bus.
void RunJob(QKeychain::Job& job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    // Auto-deletion is off because the job lives on the caller's stack and its error and data are
    // read after it finishes.
    job.setAutoDelete(false);
    job.start();
    // Blocks until the job's finished signal quits the loop, while the loop still delivers the
    // events the job waits for.
    loop.exec();
}

class KeyringSecretStore : public SecretStore
{
public:
    std::optional<QString> Read(const QString& key) override
    {
        QKeychain::ReadPasswordJob job(KeyringService);
        job.setKey(key);
        RunJob(job);
        // A missing entry is an answer, not a failure: the caller gets nullopt.
        if (job.error() == QKeychain::EntryNotFound)
            return std::nullopt;
        if (job.error() != QKeychain::NoError)
            throw LocalizedError(QStringLiteral("SecretStore.Read"),
                                 QStringLiteral("The keyring cannot be read: ") + job.errorString(),
                                 QStringLiteral("SecretStore.Messages.CantRead"),
                                 QStringLiteral("Не удалось прочитать пароль из хранилища паролей"));
        return job.textData();
    }

    void Write(const QString& key, const QString& secret) override
    {
        QKeychain::WritePasswordJob job(KeyringService);
        job.setKey(key);
        job.setTextData(secret);
        RunJob(job);
        if (job.error() != QKeychain::NoError)
            throw LocalizedError(QStringLiteral("SecretStore.Write"),
                                 QStringLiteral("The keyring cannot store the password: ") + job.errorString(),
                                 QStringLiteral("SecretStore.Messages.CantWrite"),
                                 QStringLiteral("Не удалось сохранить пароль в хранилище паролей"));
    }

    void Remove(const QString& key) override
    {
        QKeychain::DeletePasswordJob job(KeyringService);
        job.setKey(key);
        RunJob(job);
        // Removing a key that was never stored counts as success.
        if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
            throw LocalizedError(QStringLiteral("SecretStore.Remove"),
                                 QStringLiteral("The keyring cannot remove the password: ") + job.errorString(),
                                 QStringLiteral("SecretStore.Messages.CantRemove"),
                                 QStringLiteral("Не удалось удалить пароль из хранилища паролей"));
    }
};

} // namespace

std::unique_ptr<SecretStore> MakeKeyringSecretStore()
{
    return std::make_unique<KeyringSecretStore>();
}

QString FtpPasswordKey(qint64 serverID)
{
    // Each computer has its own queue database and so its own server IDs.
    return QStringLiteral("ftp/%1/%2").arg(GetComputerName()).arg(serverID);
}
