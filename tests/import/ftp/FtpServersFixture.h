#pragma once
// A fresh queue database, where the FTP servers are kept, and a keyring in
// memory for their passwords.

#include "MemorySecretStore.h"
#include "shared/base/Paths.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class FtpServersFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = dir.filePath(ImportDatabaseFileName);
        CreateDatabaseFromTemplate(ImportDatabaseFileName, path);
    }

    QVariant Value(const QString& sql, const QVariantList& values = {})
    {
        return Database(path).QueryValue(sql, values);
    }

    QTemporaryDir dir;
    QString path;
    MemorySecretStore keyring;
};
