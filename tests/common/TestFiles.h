#pragma once
// Whole files written and read back in tests.

#include "shared/base/Paths.h"
#include "shared/db/DatabaseConnections.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

// Writes the file whole, making its folder first.
inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A database made from its template in Folder (made first), as a library
// that has used the folder holds it: the programs make none where the
// settings name a folder without one.
inline void MakeDatabase(const QString& folder, const QString& fileName)
{
    QDir().mkpath(folder);
    const QString path = IncludeTrailingPathDelimiter(folder) + fileName;
    if (!QFileInfo::exists(path))
        CreateDatabaseFromTemplate(fileName, path);
}

// The file's bytes, or "<missing>" when it cannot be read.
inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The language file of the settings folder with English as the default
// language. `english` holds the lines of the English section; further
// sections may follow them in the same text.
inline void WriteLanguageFile(const QByteArray& english = {})
{
    QDir().mkpath(GetSettingsFolder());
    WriteFile(GetLanguageFilePath(), "[Common]\nDefault=English\n[English]\n" + english);
}
