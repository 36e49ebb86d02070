/*
 * Keeps FTP server rows in the queue database's FtpServers table and their passwords in a
 * SecretStore under FtpPasswordKey(ID). Each function opens its own connection on the queue path,
 * so calls share no state but the database file and the store. Adding and updating write NULL into
 * the Password column. Reading prefers a non-empty clear-text Password still in the table and
 * otherwise asks the store, and MoveFtpPasswordsToKeyring empties that column row by row. Deleting
 * removes the row inside a transaction and only then the secret.
 */
#include "import/ftp/FtpServers.h"

#include "import/ftp/SecretStore.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"

namespace
{

// The order matches the placeholders of both the INSERT and the UPDATE; UpdateFtpServer appends
// the ID for its WHERE, and Port is widened to qint64 for binding.
QVariantList FieldValues(const TFtpServerData& data)
{
    return {data.Name, data.Host, qint64(data.Port), data.UserName, data.Folder, data.PassiveMode};
}

// An empty password is no secret: nothing is kept for it.
void ForgetPassword(SecretStore& secrets, qint32 id)
{
    // Any std::exception from the store is swallowed, so deleting a server or clearing a password
    // never fails on the keyring.
    try {
        secrets.Remove(FtpPasswordKey(id));
    } catch (const std::exception&) {
        // Without a keyring there is nothing to remove.
    }
}

void StorePassword(SecretStore& secrets, qint32 id, const QString& password)
{
    // An empty password removes any stored secret instead of writing an empty one; a later read
    // then finds no entry and yields an empty string.
    if (password.isEmpty())
        ForgetPassword(secrets, id);
    else
        secrets.Write(FtpPasswordKey(id), password);
}

// An anonymous log-in needs no password: a server without a user name works
// on a desktop without a keyring.
QString ReadPassword(SecretStore& secrets, const TFtpServerData& data)
{
    try {
        return secrets.Read(FtpPasswordKey(data.ID)).value_or(QString());
    } catch (const std::exception&) {
        // With a user name the log-in needs the password, so the keyring error goes on to the
        // caller.
        if (data.UserName.isEmpty())
            return QString();
        throw;
    }
}

} // namespace

QList<QPair<QString, qint32>> FillServerList(const QString& queuePath)
{
    const std::unique_ptr<Database> db = OpenADOConnection(queuePath);
    // Names compare without case, and ID breaks ties, so two servers of the same name keep a
    // stable order.
    Statement rows(
        *db,
        QStringLiteral("SELECT Name, ID FROM FtpServers ORDER BY Name COLLATE %1, ID").arg(UnicodeNoCaseCollation));
    QList<QPair<QString, qint32>> servers;
    while (rows.Step())
        servers.append({rows.GetText(0), rows.GetInt(1)});
    return servers;
}

bool GetFtpServer(const QString& queuePath, SecretStore& secrets, qint32 id, TFtpServerData& data)
{
    const std::unique_ptr<Database> db = OpenADOConnection(queuePath);
    const Recordset rs = db->Select(QStringLiteral("SELECT * FROM FtpServers WHERE ID = ?"), {qint64(id)});
    // Zero rows and several rows both count as not found, and Data is left as it was.
    if (rs.RecordCount() != 1)
        return false;
    data.ID = rs.GetInt(0, QStringLiteral("ID"));
    data.Name = rs.GetText(0, QStringLiteral("Name"));
    data.Host = rs.GetText(0, QStringLiteral("Host"));
    data.Port = rs.GetInt(0, QStringLiteral("Port"));
    data.UserName = rs.GetText(0, QStringLiteral("UserName"));
    data.Folder = rs.GetText(0, QStringLiteral("Folder"));
    data.PassiveMode = rs.GetInt64(0, QStringLiteral("PassiveMode")) != 0;
    // A clear-text password the move could not take yet still works.
    const QString stored = rs.GetText(0, QStringLiteral("Password"));
    // Only an empty column asks the keyring, and ReadPassword may throw from here.
    data.Password = stored.isEmpty() ? ReadPassword(secrets, data) : stored;
    return true;
}

qint32 AddFtpServer(const QString& queuePath, SecretStore& secrets, const TFtpServerData& data)
{
    const std::unique_ptr<Database> db = OpenADOConnection(queuePath);
    db->Execute(QStringLiteral("INSERT INTO FtpServers (Name, Host, Port, UserName, Folder, PassiveMode, Password) "
                               "VALUES (?, ?, ?, ?, ?, ?, NULL)"),
                FieldValues(data));
    // The row is written first because the keyring key needs the ID the database assigns.
    const qint32 id = qint32(db->LastInsertRowId());
    try {
        StorePassword(secrets, id, data.Password);
    } catch (...) {
        // A server whose password was lost would fail at every download.
        db->Execute(QStringLiteral("DELETE FROM FtpServers WHERE ID = ?"), {qint64(id)});
        throw;
    }
    return id;
}

void UpdateFtpServer(const QString& queuePath, SecretStore& secrets, const TFtpServerData& data)
{
    // The secret is written before the row, so a keyring error throws before the table changes.
    StorePassword(secrets, data.ID, data.Password);
    QVariantList values = FieldValues(data);
    values.append(qint64(data.ID));
    OpenADOConnection(queuePath)->Execute(
        QStringLiteral("UPDATE FtpServers SET Name = ?, Host = ?, Port = ?, UserName = ?, Folder = ?, "
                       "PassiveMode = ?, Password = NULL WHERE ID = ?"),
        values);
}

QList<QPair<QString, QString>> DeleteFtpServer(const QString& queuePath, SecretStore& secrets, qint32 id)
{
    QList<QPair<QString, QString>> tasks;
    {
        const std::unique_ptr<Database> db = OpenADOConnection(queuePath);
        // Collecting the tasks and deleting the row share one transaction, so the list returned
        // belongs to exactly the server removed; only rows with an FtpBookID count, in Priority
        // order.
        Transaction t(*db);
        const Recordset rs = db->Select(
            QStringLiteral("SELECT GUID, BasePath FROM Queue WHERE FtpServerID = ? AND FtpBookID IS NOT NULL "
                           "ORDER BY Priority"),
            {qint64(id)});
        for (int i = 0; i < rs.RecordCount(); ++i)
            tasks.append({rs.GetText(i, 0), rs.GetText(i, 1)});
        db->Execute(QStringLiteral("DELETE FROM FtpServers WHERE ID = ?"), {qint64(id)});
        t.Commit();
    }
    // Runs once the row is committed and the connection closed; a keyring failure here is
    // swallowed, so the delete still stands.
    ForgetPassword(secrets, id);
    return tasks;
}

int MoveFtpPasswordsToKeyring(const QString& queuePath, SecretStore& secrets)
{
    const std::unique_ptr<Database> db = OpenADOConnection(queuePath);
    const Recordset rs =
        db->Select(QStringLiteral("SELECT ID, Password FROM FtpServers WHERE Password IS NOT NULL AND Password <> ''"));
    int moved = 0;
    for (int i = 0; i < rs.RecordCount(); ++i) {
        const qint64 id = rs.GetInt64(i, 0);
        // Cleared only once the keyring holds it: a failed write loses nothing.
        secrets.Write(FtpPasswordKey(id), rs.GetText(i, 1));
        // If Write throws, the loop stops: this row and every later one keep their clear-text
        // password, and the count covers only the rows before.
        db->Execute(QStringLiteral("UPDATE FtpServers SET Password = NULL WHERE ID = ?"), {id});
        ++moved;
    }
    return moved;
}
