#pragma once
// Whole files written and read back in tests.

#include "shared/base/Paths.h"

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
