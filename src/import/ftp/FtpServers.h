#pragma once
// The FTP servers the librarian keeps in the FtpServers table of the queue
// database. A server's password is kept in the keyring (SecretStore) under
// the server's ID; the table's Password column stays empty. A password that
// an older version left there in clear text moves to the keyring once.

#include <QList>
#include <QPair>
#include <QString>

class SecretStore;

struct TFtpServerData {
    qint32 ID = 0;
    QString Name;
    QString Host;
    qint32 Port = 21;
    QString UserName;
    QString Password;
    QString Folder;
    bool PassiveMode = true;

    // The port a connection uses: 21 when the stored one is not positive.
    qint32 ConnectPort() const { return Port > 0 ? Port : 21; }
};

// Every server's Name with its ID, ordered by Name.
QList<QPair<QString, qint32>> FillServerList(const QString& queuePath);

// The server of that ID with its password from Secrets; false when no row
// (or more than one) has the ID.
bool GetFtpServer(const QString& queuePath, SecretStore& secrets, qint32 id, TFtpServerData& data);

// Adds a server (its ID is ignored) and returns the new ID; the password
// goes to the keyring. Throws on a database or keyring error.
qint32 AddFtpServer(const QString& queuePath, SecretStore& secrets, const TFtpServerData& data);
// Writes every field of the server of Data.ID.
void UpdateFtpServer(const QString& queuePath, SecretStore& secrets, const TFtpServerData& data);
// Removes the server's row and its password; returns the GUIDs of its queued
// books with their target storages, which the caller deletes as tasks
// (stopping a running download first).
QList<QPair<QString, QString>> DeleteFtpServer(const QString& queuePath, SecretStore& secrets, qint32 id);

// Moves every password still in the table into the keyring and clears it
// there; a password the keyring could not take stays in the table (and is
// tried again at the next start). Returns how many moved.
int MoveFtpPasswordsToKeyring(const QString& queuePath, SecretStore& secrets);
