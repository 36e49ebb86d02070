#pragma once
// Real SQLite files for the database tests: copies of the built templates in
// a temporary folder.

#include "shared/db/DatabaseConnections.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class DatabaseFilesTest : public ::testing::Test
{
protected:
    // A fresh copy of the template of `name` ("books.mdb", ...) at dir/fileName.
    QString NewDatabase(const QString& name, const QString& fileName = {})
    {
        const QString path = dir.path() + QLatin1Char('/') + (fileName.isEmpty() ? name : fileName);
        CreateDatabaseFromTemplate(name, path);
        return path;
    }

    QTemporaryDir dir;
};
