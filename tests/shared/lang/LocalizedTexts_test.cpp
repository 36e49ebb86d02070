// The block of localized texts loaded from the user's language file.

#include "common/RamFolder.h"
#include "shared/base/Paths.h"
#include "shared/base/TextCodecs.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/Language.h"
#include "shared/lang/LocalizedTexts.h"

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
    LocalizedTexts texts;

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

TEST(LocalizedTexts, TheBlockHasItsDistinctKeysFieldNamesFirst)
{
    const QStringList& keys = LocalizedTexts::Keys();
    // the original block, texts of our own, database and file errors, errors
    // of the lower layers a window shows, the catalogue export's captions,
    // errors of XML lists and downloads, an import paused for room, results of
    // commands that nothing in sight shows
    EXPECT_EQ(keys.size(), 198 + 7 + 7 + 8 + 7 + 44 + 2 + 12 + 1 + 3);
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
    texts.Load();

    EXPECT_EQ(texts.Text("TitleFieldName"), QString::fromUtf8("Название"));
    EXPECT_EQ(texts.Text("SelectFolderText"), QString::fromUtf8("&Выбрать"));
    EXPECT_EQ(texts.Text("CantAddBookText"), QString::fromUtf8("Нельзя\nдобавить"));
    EXPECT_EQ(texts.Text("BookNotFound"), QString("Book not found"));
    EXPECT_EQ(texts.Text("Messages.Localize"), QString(" "));

    // Every key is now in the current language, the English text copied into
    // it; the blank placeholder went into both languages where none had a
    // text. Only the current language receives copies.
    TIniFileW ini(path);
    for (const QString& key : LocalizedTexts::Keys()) {
        EXPECT_TRUE(ini.ValueExists(Ru, key)) << key.toStdString();
        const bool onlyRussian = key == "SelectFolderText" || key == "CantAddBookText";
        EXPECT_EQ(ini.ValueExists("English", key), !onlyRussian) << key.toStdString();
    }
    EXPECT_EQ(ini.ReadString(Ru, "BookNotFound", ""), QString("Book not found"));
    EXPECT_EQ(ini.ReadString("English", "Messages.Localize", ""), QString(" "));
    EXPECT_EQ(ini.ReadString("English", "TitleFieldName", ""), QString("&Title"));

    // A second load finds everything and writes nothing.
    const QByteArray completed = Bytes();
    texts.Load();
    EXPECT_EQ(Bytes(), completed);
}

TEST_F(LocalizedTextsTest, ASecondStartLeavesTheFileAsTheFirstLeftIt)
{
    // A file saved in the Windows code page by hand, whose chosen language
    // has no section of that name: the header was typed with a Cyrillic
    // "Е", lost its bracket, or got a no-break space.
    const QString body = QString::fromUtf8("TitleFieldName=&Title\r\nBookNotFound=Book not found\r\n");
    const QString russian = QString::fromUtf8("[Русский]\r\nTitleFieldName=&Название\r\nCantAddBookText=Нельзя\r\n");
    const struct {
        const char* name;
        QString header;
    } cases[] = {
        {"Cyrillic letter", QString::fromUtf8("[Еnglish]")},
        {"no closing bracket", QStringLiteral("[English")},
        {"no-break space", QStringLiteral("[English") + QChar(0xA0) + u']'},
    };
    for (const auto& c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(EncodeCP1251("[Common]\r\nDefault=English\r\n" + russian + c.header + "\r\n" + body));
        f.close();
        // What every start of the main program does with the file.
        const auto start = [&] {
            EXPECT_TRUE(EnsureLanguageFile());
            texts.Load();
            CheckAndAddIniData(path, BuiltInLanguageAdditions());
            return Bytes();
        };
        const QByteArray first = start();
        EXPECT_EQ(TIniFileW(path).ReadString("English", "BookNotFound", ""), QString("Book not found")) << c.name;
        const QByteArray second = start();
        EXPECT_TRUE(second == first) << c.name << ": " << first.size() << " -> " << second.size() << " bytes";
        const QByteArray third = start();
        EXPECT_TRUE(third == second) << c.name << ": " << second.size() << " -> " << third.size() << " bytes";
    }
}

TEST_F(LocalizedTextsTest, EmptyCurrentLanguageLoadsBlanksAndLeavesTheFileAlone)
{
    Write("[Common]\nDefault=\n[English]\nTitleFieldName=Title\n");
    const QByteArray before = Bytes();
    texts.Load();
    EXPECT_EQ(texts.Text("TitleFieldName"), QString(" "));
    EXPECT_EQ(texts.Text("SlotAppointed"), QString(" "));
    EXPECT_EQ(Bytes(), before);
}

TEST(LocalizedTexts, EachBlockKeepsItsOwnTexts)
{
    LocalizedTexts first, second;
    first.Set({{"TitleFieldName", "Title"}});
    second.Set({{"TitleFieldName", "Название"}, {"BookNotFound", "   "}});
    EXPECT_EQ(first.Text("TitleFieldName"), QString("Title"));
    EXPECT_EQ(second.Text("TitleFieldName"), QString::fromUtf8("Название"));
    // Never loaded, or blank in the file: the built-in text stands in.
    EXPECT_EQ(first.TextOr("BookNotFound", "Book not found"), QString("Book not found"));
    EXPECT_EQ(second.TextOr("BookNotFound", "Book not found"), QString("Book not found"));
    EXPECT_EQ(first.Text("BookNotFound"), QString(" "));
}
