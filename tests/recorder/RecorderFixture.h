#pragma once
// A small library for the recorder's tests: two storages with books made of
// real MP3 files, a readers and a statistics database, and the settings file
// that names them and binds the card-reader slots to ports.

#include "Mp3Fixture.h"
#include "common/CatalogueTestUtils.h"
#include "common/ReaderTestUtils.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/Paths.h"
#include "shared/catalogue/BookRecordset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

class RecorderLibrary
{
public:
    RecorderLibrary()
    {
        QDir(GetSettingsFolder()).removeRecursively();
        StorageA = Storages.Add(QStringLiteral("A"));
        StorageB = Storages.Add(QStringLiteral("B"));
        Users = NewReadersDatabase(DbDir);
        Statistics = DbDir.path() + u'/' + StatisticsDatabaseFileName;
        CreateDatabaseFromTemplate(StatisticsDatabaseFileName, Statistics);
        TheReader = Reader(QStringLiteral("R-17"), QString::fromUtf8("Петров"));
        TheReader.ID = TUserDatabase(Users).AddUser(TheReader);
    }

    // A book row and its folder of Files MP3 files (and a preview).
    TBookData AddBook(const QString& storage, const QString& title, const QString& author, int files = 2,
                      bool preview = false, double seconds = 1.0)
    {
        TBookData b;
        b.BasePath = storage;
        b.Title = title;
        b.Author = author;
        b.Publisher = QStringLiteral("Talking Books");
        b.File_num = files;
        b.Total_size_KB = 12;
        b.Total_length_SEC = int(seconds * files);
        b.GUID = NewGuidString();
        b.ID = qint32(TestStorages::Book(storage, {{"Title", b.Title},
                                                   {"Author", b.Author},
                                                   {"Publisher", b.Publisher},
                                                   {"File_num", b.File_num},
                                                   {"Total_size_KB", b.Total_size_KB},
                                                   {"Total_length_SEC", b.Total_length_SEC},
                                                   {"GUID", b.GUID}}));
        const QString folder = storage + QString::number(b.ID);
        QDir().mkpath(folder);
        for (int i = 1; i <= files; ++i)
            WriteBytes(folder + QStringLiteral("/part%1.mp3").arg(i, 2, 10, QChar(u'0')), RecordingFormatMp3(seconds));
        if (preview)
            WriteBytes(folder + QStringLiteral("/book.preview"), RecordingFormatMp3(0.5));
        return b;
    }

    // The settings file: both storages, the two databases' folder, the slot
    // ports, and Extra lines at the end.
    void WriteSettings(const QStringList& slotPorts, const QString& extra = {}, bool writePreview = true) const
    {
        QString text = QStringLiteral("[Common]\nLibPath=%1;%2;\nAliases=Store A;Store B;\nDefaultLibPath=%1\n"
                                      "UseDefaultLibPath=0\nUserDatabasePath=%3/\nStatisticDatabasePath=%3/\n"
                                      "WritePreview=%4\n[USBSlots]\nCount=4\n")
                           .arg(StorageA, StorageB, DbDir.path(), writePreview ? "1" : "0");
        for (int n = 0; n < slotPorts.size(); ++n)
            text += QStringLiteral("Slot%1=%2\n").arg(n + 1).arg(slotPorts[n]);
        text += extra;
        QDir().mkpath(GetSettingsFolder());
        QFile file(GetSettingsFilePath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    }

    qint64 OrderCount() const { return CountRows(Statistics, QStringLiteral("Orders")); }

    TestStorages Storages;
    QTemporaryDir DbDir;
    QString StorageA, StorageB, Users, Statistics;
    TUserData TheReader;
};

// The arguments of one job as the main program sends them.
struct JobArguments {
    QString BookGUIDs, BasePaths;
};
inline JobArguments JobOf(const QList<TBookData>& books)
{
    JobArguments a;
    for (const TBookData& b : books) {
        a.BookGUIDs += b.GUID + QStringLiteral("\r\n");
        a.BasePaths += b.BasePath + QStringLiteral("\r\n");
    }
    return a;
}

// The names under a card root, sorted, folders with their files.
inline QStringList CardTree(const QString& root)
{
    QStringList names;
    QDir dir(root);
    for (const QFileInfo& e : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        names.append(e.fileName());
        if (e.isDir())
            for (const QString& f : QDir(e.filePath()).entryList(QDir::Files, QDir::Name))
                names.append(e.fileName() + u'/' + f);
    }
    return names;
}
