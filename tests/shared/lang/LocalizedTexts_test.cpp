// The block of localized texts loaded from the user's language file.

#include "common/RamFolder.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/base/Paths.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

const QString Ru = QString::fromUtf8("Русский");

class LocalizedTextsTest : public ::testing::Test
{
protected:
    // The settings folder moves to a memory file system for the test: a first
    // load writes every missing key on its own.
    QTemporaryDir config{RamFolderTemplate()};
    QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    QString path;

    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        path = GetLanguageFilePath();
        QDir().mkpath(GetSettingsFolder());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", savedConfig); }

    void Write(const char* utf8)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(utf8);
    }
    QByteArray Bytes() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST(LocalizedTextKeys, TheBlockHasItsDistinctKeysFieldNamesFirst)
{
    const QStringList& keys = LocalizedTextKeys();
    EXPECT_EQ(keys.size(), 198 + 3 + 7); // the original block, texts of our own, database errors
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    for (int i = 0; i < 21; ++i)
        EXPECT_TRUE(keys[i].contains("FieldName")) << keys[i].toStdString();
    EXPECT_EQ(keys.first(), QString("AddDateFieldName"));
    EXPECT_EQ(keys[197], QString("Messages.SelectBooks"));
    for (const char* key : {"PreeViewAlreadyExists", "Hour3AccText", "RecBucket.Messages.TakeDIskFromSlot",
                            "StatisticsForm.Messages.SureTODropStatistics", "ImportUtils.Messages.PassBook"})
        EXPECT_TRUE(keys.contains(key)) << key;
}

TEST_F(LocalizedTextsTest, LoadReadsEveryKeyAndCompletesTheFile)
{
    Write("[Common]\nDefault=Русский\n"
          "[Русский]\nTitleFieldName=&Название\nSelectFolderText=&Выбрать\nCantAddBookText=Нельзя|добавить\n"
          "[English]\nTitleFieldName=&Title\nBookNotFound=Book not found\n");
    LoadLocalizedTexts();

    EXPECT_EQ(LocalizedText("TitleFieldName"), QString::fromUtf8("Название"));
    EXPECT_EQ(LocalizedText("SelectFolderText"), QString::fromUtf8("&Выбрать"));
    EXPECT_EQ(LocalizedText("CantAddBookText"), QString::fromUtf8("Нельзя\nдобавить"));
    EXPECT_EQ(LocalizedText("BookNotFound"), QString("Book not found"));
    EXPECT_EQ(LocalizedText("Messages.Localize"), QString(" "));

    // Every key is now in the current language, the English text copied into
    // it; the blank placeholder went into both languages where none had a
    // text. Only the current language receives copies.
    TIniFileW ini(path);
    for (const QString& key : LocalizedTextKeys()) {
        EXPECT_TRUE(ini.ValueExists(Ru, key)) << key.toStdString();
        const bool onlyRussian = key == "SelectFolderText" || key == "CantAddBookText";
        EXPECT_EQ(ini.ValueExists("English", key), !onlyRussian) << key.toStdString();
    }
    EXPECT_EQ(ini.ReadString(Ru, "BookNotFound", ""), QString("Book not found"));
    EXPECT_EQ(ini.ReadString("English", "Messages.Localize", ""), QString(" "));
    EXPECT_EQ(ini.ReadString("English", "TitleFieldName", ""), QString("&Title"));

    // A second load finds everything and writes nothing.
    const QByteArray completed = Bytes();
    LoadLocalizedTexts();
    EXPECT_EQ(Bytes(), completed);
}

TEST_F(LocalizedTextsTest, EmptyCurrentLanguageLoadsBlanksAndLeavesTheFileAlone)
{
    Write("[Common]\nDefault=\n[English]\nTitleFieldName=Title\n");
    const QByteArray before = Bytes();
    LoadLocalizedTexts();
    EXPECT_EQ(LocalizedText("TitleFieldName"), QString(" "));
    EXPECT_EQ(LocalizedText("SlotAppointed"), QString(" "));
    EXPECT_EQ(Bytes(), before);
}
