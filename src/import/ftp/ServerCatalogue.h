#pragma once
// The catalogue an FTP server publishes ("books.mdb" beside the books'
// folders), as the import reads it: a file from outside, opened read-only as
// untrusted input, whose BOOKS rows are copied into memory with their ID and
// their catalogue columns only. The file is a SQLite catalogue as our
// storages keep it, or a Jet file of an older library, read through
// mdbtools.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

struct ServerBook {
    qint32 ID = 0; // the book's folder on the server
    // The catalogue columns the row has (GUID, Title, ...), by name.
    QList<QPair<QString, QVariant>> Values;

    QVariant Value(const QString& column) const; // null when the row has none
    QString String(const QString& column) const { return Value(column).toString(); }
};

class ServerCatalogue
{
public:
    // Reads the BOOKS table of the file. Throws ZelvorError when the file is
    // neither kind of catalogue or has no such table.
    static ServerCatalogue Read(const QString& fileName);

    const QList<ServerBook>& Books() const { return FBooks; }
    const ServerBook* Find(qint32 id) const;

    // The books a library does not have yet: a GUID that is a valid GUID and
    // is not among Known (compared without regard to case), in file order.
    QList<const ServerBook*> NewBooks(const QStringList& known) const;

private:
    static ServerCatalogue ReadSqlite(const QString& fileName);
    static ServerCatalogue ReadJet(const QString& fileName);

    QList<ServerBook> FBooks;
};
