// The program context: what a program has once belongs to its context, so
// two contexts in one process (a test beside a program, or two tests) never
// see each other's log, texts, prompts or settings.

#include "common/MountTableRoot.h"
#include "common/TestContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/lang/Language.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace
{

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

ProgramIdentity identity(const QString& name)
{
    return {name, "org.varnholt." + name, name};
}

// A readers folder on a removable volume that is not mounted: below /media of
// the test's own mount table (a single root), whatever the machine mounts.
const QByteArray UnmountedReaders = "/media/zlv-test-no-volume/readers/";

ProgramEnvironment ownMountTable(const MountTableRoot& mounts)
{
    ProgramEnvironment environment;
    environment.SystemRoot = mounts.Root();
    return environment;
}

} // namespace

TEST(ProgramContext, EachContextHasItsOwnLogTextsAndPrompts)
{
    auto firstPrompts = std::make_shared<FakePromptService>();
    auto secondPrompts = std::make_shared<FakePromptService>();
    ProgramContext first(identity("ZlvFirst"), firstPrompts, std::make_shared<FakeRemovableMedia>());
    ProgramContext second(identity("ZlvSecond"), secondPrompts, std::make_shared<FakeRemovableMedia>());
    QFile::remove(first.Log().FilePath());
    QFile::remove(second.Log().FilePath());

    EXPECT_EQ(first.Log().FilePath(), GetLogFolder() + "ZlvFirst.log");
    first.WriteLog("first only");
    second.WriteLog("second only");
    EXPECT_EQ(readFile(first.Log().FilePath()), "first only\n");
    EXPECT_EQ(readFile(second.Log().FilePath()), "second only\n");

    first.Texts().Set({{"txtReaderCode", "Reader code"}});
    second.Texts().Set({{"txtReaderCode", "Код читателя"}});
    EXPECT_EQ(first.Texts().Text("txtReaderCode"), "Reader code");
    EXPECT_EQ(second.Texts().Text("txtReaderCode"), QString::fromUtf8("Код читателя"));

    ShowMessage(first.Prompts(), "to the first");
    EXPECT_EQ(firstPrompts->texts(), QStringList{"to the first"});
    EXPECT_TRUE(secondPrompts->texts().isEmpty());
}

// A program's boxes and about window carry its name as its main window shows
// it, in the language chosen when they open, never its file name.
TEST(ProgramContext, ProgramTitleIsTheShownNameInTheLanguageChosenNow)
{
    QDir().mkpath(GetSettingsFolder());
    QFile file(GetLanguageFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("[Common]\r\nDefault=English\r\n"
                              "[Русский]\r\nMainImportForm.Caption=\"Импорт книг \"\r\n"
                              "[English]\r\nMainImportForm.Caption=\"Zelvor Import \"\r\n")
                   .toUtf8());
    file.close();
    const ProgramIdentity import{"ZlvImport", "org.varnholt.ZlvImport", "Zelvor Import", "MainImportForm.Caption"};
    EXPECT_EQ(ProgramTitle(import), "Zelvor Import");
    TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(QString::fromUtf8("Русский"));
    EXPECT_EQ(ProgramTitle(import), QString::fromUtf8("Импорт книг"));
    // A name the language file does not hold: the program's own.
    EXPECT_EQ(ProgramTitle({"ZlvOrder", "org.varnholt.ZlvOrder", "Zelvor Order", "ZlvOrder.MainForm.Caption"}),
              "Zelvor Order");
    QFile::remove(GetLanguageFilePath());
}

TEST(ProgramContext, WithoutAPromptServiceQuestionsTakeTheirDefaultAndAreLogged)
{
    ProgramContext context(identity("ZlvQuiet"), nullptr, std::make_shared<FakeRemovableMedia>());
    QFile::remove(context.Log().FilePath());
    EXPECT_TRUE(ConfirmOkCancel(context.Prompts(), "Go on?"));
    EXPECT_EQ(AskYesNoCancel(context.Prompts(), "Replace the list?", mbNo), TModalResult::mrNo);
    QString name = "start";
    EXPECT_FALSE(context.Prompts().SaveFileName("Save", "XML (*.xml)", name));
    EXPECT_EQ(readFile(context.Log().FilePath()), "Go on?\nReplace the list?\n");
}

TEST(ProgramContext, SettingsExistOnlyAfterALoadThatSucceeded)
{
    QDir(GetSettingsFolder()).removeRecursively();
    const MountTableRoot mounts;
    TestContext unusable(ownMountTable(mounts));
    QDir().mkpath(GetSettingsFolder());
    QFile settings(GetSettingsFilePath());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Common]\nUserDatabasePath=" + UnmountedReaders + "\n");
    settings.close();
    EXPECT_FALSE(unusable.context.HasOptions());
    EXPECT_THROW(unusable.context.Settings(), ZelvorError);
    EXPECT_FALSE(unusable.context.CreateOptionsAtStart());
    EXPECT_THROW(unusable.context.Settings(), ZelvorError);
    EXPECT_EQ(unusable.fake->texts().size(), 1);
    EXPECT_TRUE(readFile(unusable.context.Log().FilePath()).contains("LoadSettings failed: "));

    QDir(GetSettingsFolder()).removeRecursively();
    TestContext usable(ownMountTable(mounts));
    ASSERT_TRUE(usable.context.CreateOptionsAtStart());
    EXPECT_TRUE(usable.context.HasOptions());
    EXPECT_EQ(usable.context.Settings().Values().UseMultiUsb, true);
}

TEST(ProgramContext, ALoadThatFailsAtTheStartIsOfferedForRepairAndTriedAgain)
{
    QDir(GetSettingsFolder()).removeRecursively();
    QDir().mkpath(GetSettingsFolder());
    const MountTableRoot mounts;
    const QByteArray unusable = "[Common]\nUserDatabasePath=" + UnmountedReaders +
                                "\n"
                                "[USBSlots]\nCount=4\nSlot1=/sys/devices/usb1/1-1\\2\n"
                                "[BookColumns]\nAuthor=1\nTitle=0\n";
    struct Case {
        const char* name;
        bool mend; // the repair points the readers at a usable folder
        bool loaded;
        int repairs;
    };
    const Case cases[] = {{"cancelled", false, false, 1}, {"mended", true, true, 1}};
    for (const Case& c : cases) {
        QFile settings(GetSettingsFilePath());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(unusable);
        settings.close();
        TestContext tc(ownMountTable(mounts));
        int repairs = 0;
        const auto repair = [&](ProgramContext& context) {
            ++repairs;
            if (!c.mend)
                return false;
            // The settings object answers while the load failed, with what
            // the file holds.
            EXPECT_EQ(context.Settings().CardSlots().SlotPort(1), QString("/sys/devices/usb1/1-1\\2")) << c.name;
            // The librarian chose another folder: its database is made.
            CommonSettings v = context.Settings().Values();
            v.UserDatabasePath = GetSettingsFolder();
            context.Settings().SaveChanges([&] { context.Settings().SetValues(v); }, {GetSettingsFolder()});
            return true;
        };
        EXPECT_EQ(tc.context.CreateOptionsAtStart({}, repair), c.loaded) << c.name;
        EXPECT_EQ(repairs, c.repairs) << c.name;
        EXPECT_EQ(tc.context.HasOptions(), c.loaded) << c.name;
        if (c.loaded) {
            EXPECT_EQ(tc.context.Settings().Values().UserDatabasePath, GetSettingsFolder()) << c.name;
            // A save after the failed load kept the slot table and the columns.
            EXPECT_EQ(tc.context.Settings().CardSlots().SlotPort(1), QString("/sys/devices/usb1/1-1\\2")) << c.name;
            const ColumnChoice columns = tc.context.Settings().GetFieldsSetupList(ColumnChoiceKind::BookColumns);
            ASSERT_FALSE(columns.isEmpty()) << c.name;
            EXPECT_EQ(columns.first().Name, QString("Author")) << c.name;
            EXPECT_TRUE(columns.first().Checked) << c.name;
        }
    }
}
