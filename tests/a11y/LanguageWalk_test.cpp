// One language per window: every window of the table, shown offscreen in
// each language of the shipped language file with its lists filled, and
// every text it shows or speaks looked at on each of its pages: window
// titles, what the accessibility interfaces give a screen reader (names,
// descriptions, values of every control, row and header), tool tips, the
// items of combo boxes and the commands of menus. A text in the other
// language's script is a stray: Cyrillic in an English window, a Latin word
// in a Russian one. The made-up data of the table (readers, books, paths)
// and the product names are allowed. Each stray is listed with the page and
// the control that shows it.

#include "WindowTable.h"

#include "cards/LameReencoder.h"
#include "cards/Mp3Fixture.h"
#include "cards/Mp3Info.h"
#include "common/CatalogueTestUtils.h"
#include "common/TestContext.h"
#include "common/WaitUntil.h"
#include "common/WhenModal.h"
#include "common/ZipWriter.h"
#include "import/ImportStreams.h"
#include "import/QueueDatabase.h"
#include "import/ftp/FtpDownloader.h"
#include "import/ftp/SecretStore.h"
#include "import/ftp/ServerCatalogue.h"
#include "order/XdgAutostart.h"
#include "shared/base/ArchiveExtract.h"
#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/catalogue/CatalogueSearch.h"
#include "shared/catalogue/ExcelExport.h"
#include "shared/catalogue/XmlBookList.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/lang/Language.h"
#include "shared/ui/WidgetPromptService.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>

#include <sys/utsname.h>

// The window's name and language in gtest's messages (AccessibilityWalk_test).
void PrintTo(const QString& text, std::ostream* os);

namespace
{

// Names of the programs, the maker and the formats and standards a Russian
// window names in Latin letters too; the language list names each language
// in its own words.
const QStringList& ProductNames()
{
    static const QStringList names = {
        QStringLiteral("Zelvor Import"), QStringLiteral("Zelvor Recorder"), QStringLiteral("Zelvor Order"),
        QStringLiteral("English"), QStringLiteral("Русский"), QStringLiteral("ID"), QStringLiteral("Varnholt"), QStringLiteral("Zelvor"), QStringLiteral("ZlvImport"),
        QStringLiteral("ZlvRecorder"), QStringLiteral("ZlvOrder"), QStringLiteral("ZLV"),
        QStringLiteral("FTP"), QStringLiteral("USB"), QStringLiteral("MP3"), QStringLiteral("mp3"),
        QStringLiteral("m3u"), QStringLiteral("gkf"), QStringLiteral("rgk"), QStringLiteral("rar"),
        QStringLiteral("LAME"), QStringLiteral("GOGO"), QStringLiteral("GUID"), QStringLiteral("ISBN"),
        QStringLiteral("ISSN"), QStringLiteral("XML"), QStringLiteral("xml"), QStringLiteral("Excel"),
        QStringLiteral("book.preview"), QStringLiteral("Alt"), QStringLiteral("Shift"), QStringLiteral("F9"),
        QStringLiteral("Tab"),
    };
    return names;
}

// The made-up data of the window table: readers, books, storages, servers,
// card folders and paths.
const QStringList& DataTexts()
{
    static const QStringList data = {
        QStringLiteral("Иванова"), QStringLiteral("Анна"), QStringLiteral("Сергеевна"), QStringLiteral("Петров"),
        QStringLiteral("Пётр"), QStringLiteral("Ильич"), QStringLiteral("Сидоров"), QStringLiteral("Олег"),
        QStringLiteral("Павлович"), QStringLiteral("Иван"), QStringLiteral("Петрович"), QStringLiteral("высшее"),
        QStringLiteral("библиотека"), QStringLiteral("пенсионер"), QStringLiteral("А. С."), QStringLiteral("Роман в двух частях."), QStringLiteral("Толстой Л. Н."),
        QStringLiteral("Толстой"), QStringLiteral("Чехов А. П."), QStringLiteral("Рассказы"),
        QStringLiteral("Рассказ"), QStringLiteral("Сборник."), QStringLiteral("Война и мир"),
        QStringLiteral("Анна Каренина"), QStringLiteral("Воскресение"), QStringLiteral("Нет файлов"),
        QStringLiteral("Первая"), QStringLiteral("Книга 1"), QStringLiteral("Книга 2"), QStringLiteral("Абонемент"),
        QStringLiteral("Зал"), QStringLiteral("Фонд"), QStringLiteral("Филиал"), QStringLiteral("Архив"),
        QStringLiteral("Центральная"), QStringLiteral("Роман."), QStringLiteral("Роман"),
        QStringLiteral("reader"), QStringLiteral("lib"), QStringLiteral("example"), QStringLiteral("org"),
        QStringLiteral("net"), QStringLiteral("www"), QStringLiteral("ftp"), QStringLiteral("https"),
        QStringLiteral("BOOK_001"), QStringLiteral("BOOK_002"), QStringLiteral("media"), QStringLiteral("card"),
    };
    return data;
}

// A text without the allowed parts: data, product names, paths, addresses.
QString WithoutAllowed(QString text)
{
    // Longest first, so that "Толстой Л. Н." goes before "Толстой".
    static const QStringList allowed = [] {
        // The about window names the system it runs on as the system does.
        utsname names{};
        const QString build = uname(&names) == 0 ? QString::fromLocal8Bit(names.version) : QString();
        QStringList all = DataTexts() + ProductNames() +
                          QStringList{QSysInfo::prettyProductName(), QSysInfo::kernelVersion(), build,
                                      QCoreApplication::applicationName(),
                                      // the test program's own title, which its boxes and
                                      // about window carry
                                      QStringLiteral("Zelvor test")};
        all.removeAll(QString());
        std::sort(all.begin(), all.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return all;
    }();
    for (const QString& part : allowed)
        text.replace(part, QStringLiteral(" "));
    // A path or an address runs to the end of its part of the text.
    static const QRegularExpression path(QStringLiteral(R"((?:[A-Za-z]+://|/)[^,"\n]*)"));
    static const QRegularExpression mail(QStringLiteral(R"(\S+@\S+)"));
    text.remove(path).remove(mail);
    // The settings folder of the test and the files it holds.
    static const QRegularExpression settingsFile(QStringLiteral(R"(\S*(?:\.mdb|\.ini|\.zip)\b)"));
    text.remove(settingsFile);
    return text;
}

bool IsStray(const QString& text, bool english)
{
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    static const QRegularExpression latinWord(QStringLiteral("(?<![\\p{L}\\d])[A-Za-z]{2,}(?![\\p{L}\\d])"));
    const QString rest = WithoutAllowed(text);
    return english ? rest.contains(cyrillic) : rest.contains(latinWord);
}

class TextWalk
{
public:
    TextWalk(QWidget* window, bool english) : FWindow(window), FEnglish(english) {}

    QStringList Strays;

    void Look(const QString& where)
    {
        FWhere = where;
        see(FWindow, QStringLiteral("window title"), FWindow->windowTitle());
        for (QWidget* w : FWindow->findChildren<QWidget*>()) {
            if (!ShownIn(w, FWindow))
                continue;
            see(w, QStringLiteral("tool tip"), w->toolTip());
            if (auto* combo = qobject_cast<QComboBox*>(w))
                for (int i = 0; i < combo->count(); ++i)
                    see(w, QStringLiteral("item"), combo->itemText(i));
            if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model())
                for (int column = 0; column < view->model()->columnCount(view->rootIndex()); ++column)
                    see(w, QStringLiteral("header"), view->model()->headerData(column, Qt::Horizontal).toString());
        }
        // The commands of the menus, shown or not: each opens on a click.
        for (QMenu* menu : FWindow->findChildren<QMenu*>())
            for (QAction* action : menu->actions()) {
                see(menu, QStringLiteral("command"), action->text());
                if (action->toolTip() != action->text())
                    see(menu, QStringLiteral("command tip"), action->toolTip());
            }
        // The window's own commands: a tray menu or a context menu made at
        // each opening shows them.
        for (QAction* action : FWindow->actions())
            see(FWindow, QStringLiteral("command"), action->text());
        FSeen.clear();
        hear(QAccessible::queryAccessibleInterface(FWindow), 0);
    }

private:
    void see(const QObject* o, const QString& what, const QString& text)
    {
        if (text.trimmed().isEmpty() || !IsStray(text, FEnglish))
            return;
        const auto* w = qobject_cast<const QWidget*>(o);
        const QString name = w ? ControlName(w) : o->objectName();
        const QString line = FWhere + QStringLiteral(": ") + name + QStringLiteral(" ") + what +
                             QStringLiteral(" \"") + text + QStringLiteral("\"");
        if (!Strays.contains(line))
            Strays.append(line);
    }

    // What a screen reader gets: the name, description and value of each
    // shown accessible object, down the tree.
    void hear(QAccessibleInterface* iface, int depth)
    {
        if (!iface || !iface->isValid() || depth > 40 || iface->state().invisible)
            return;
        QObject* o = iface->object();
        const QObject* named = o;
        for (QAccessibleInterface* p = iface; !named && p; p = p->parent())
            named = p->object();
        if (!named)
            named = FWindow;
        see(named, QStringLiteral("spoken name"), iface->text(QAccessible::Name));
        see(named, QStringLiteral("spoken description"), iface->text(QAccessible::Description));
        see(named, QStringLiteral("spoken value"), iface->text(QAccessible::Value));
        // A widget outside the window (a menu that is not open) is not heard.
        if (auto* w = qobject_cast<QWidget*>(o); w && w != FWindow && !ShownIn(w, FWindow))
            return;
        const int children = iface->childCount();
        for (int i = 0; i < children && i < 2000; ++i)
            hear(iface->child(i), depth + 1);
    }

    QWidget* FWindow;
    bool FEnglish;
    QString FWhere;
    std::set<QAccessibleInterface*> FSeen;
};

using Case = std::pair<QString, QString>; // window, language

class LanguageWalk : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        // The settings of a first start in this language: those another
        // test left would bring their storage names along.
        QFile::remove(GetSettingsFilePath());
        InstallLanguageFile(t.context);
        ChooseLanguage(t.context, GetParam().second);
    }
    void TearDown() override { CloseWindow(window); }

    TestContext t;
    Window window;
};

TEST_P(LanguageWalk, EveryTextIsInTheChosenLanguage)
{
    const auto& [name, language] = GetParam();
    window = WindowTable().at(name)(t.context);
    const QString failed = ShowFilled(window);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    QWidget* w = window.widget;
    // Whatever the window puts up after its first showing (a pane's count,
    // a list read in the background) is looked at too.
    QTest::qWait(0);

    TextWalk walk(w, language == QLatin1String("English"));
    walk.Look(QStringLiteral("as shown"));
    ForEachOtherPage(w, [&walk](const QString& where) { walk.Look(where); });
    EXPECT_TRUE(walk.Strays.isEmpty()) << name.toStdString() << " in " << language.toStdString() << ", "
                                       << walk.Strays.size() << " texts in the other language:\n"
                                       << walk.Strays.join(u'\n').toStdString();
}

// The walk itself on a window with one stray of each kind in each language.
TEST(LanguageWalkItself, FindsTheOtherScriptAndAllowsDataAndProductNames)
{
    EXPECT_TRUE(IsStray(QStringLiteral("Поиск"), true));
    EXPECT_TRUE(IsStray(QStringLiteral("All the others слоты should be free"), true));
    EXPECT_FALSE(IsStray(QStringLiteral("Reader: Иванова Анна Сергеевна"), true));
    EXPECT_FALSE(IsStray(QStringLiteral("Zelvor Import"), true));
    EXPECT_TRUE(IsStray(QStringLiteral("Storage 1"), false));
    EXPECT_TRUE(IsStray(QString::fromUtf8("Размер, size 32"), false));
    EXPECT_FALSE(IsStray(QString::fromUtf8("Импорт из FTP: ftp://ftp.example.org/lib"), false));
    EXPECT_FALSE(IsStray(QString::fromUtf8("Книги Varnholt Zelvor в формате MP3"), false));
    EXPECT_FALSE(IsStray(QString::fromUtf8("Размер 12 КБ"), false));
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (const char* language : {"English", "Русский"})
        for (const auto& [name, maker] : WindowTable())
            cases.emplace_back(name, QString::fromUtf8(language));
    return cases;
}

// What windows show besides their own controls: the boxes of the prompt
// service, with Qt's buttons, and the errors of files and storages that the
// lower layers raise and a window puts in a box.
class LanguageOfBoxes : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        QFile::remove(GetSettingsFilePath());
        InstallLanguageFile(t.context);
        ChooseLanguage(t.context, Language());
    }

    QString Language() const { return QString::fromUtf8(GetParam()); }
    bool English() const { return Language() == QLatin1String("English"); }

    TestContext t;
};

TEST_P(LanguageOfBoxes, ErrorsOfFilesAndStoragesAreToldInTheChosenLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString absent = dir.path() + QStringLiteral("/absent/");
    const std::vector<std::pair<const char*, std::function<void()>>> raisers = {
        {"reading a book's MP3 file",
         [&] {
             TAudioInfoW info;
             info.LoadFromFile(absent + QStringLiteral("01.mp3"));
         }},
        {"reading a book list", [&] { ReadXmlBookList(t.texts(), absent + QStringLiteral("list.xml"), {}); }},
        {"writing a card's file", [&] { ReplaceFileAtomically(absent + QStringLiteral("book.m3u"), "#EXTM3U\n"); }},
        {"opening a storage", [&] { Database db(absent + QStringLiteral("books.mdb")); }},
        {"making a storage's catalogue",
         [&] { CreateDatabaseFromTemplate(QStringLiteral("books.mdb"), absent + QStringLiteral("books.mdb")); }},
    };
    for (const auto& [what, raise] : raisers) {
        try {
            raise();
            ADD_FAILURE() << what << " raised nothing";
        } catch (const std::exception& e) {
            const QString shown = t.context.UserText(e);
            EXPECT_TRUE(shown.contains(absent)) << what << ": " << shown.toStdString();
            EXPECT_FALSE(IsStray(shown, English())) << what << " in " << GetParam() << ": " << shown.toStdString();
        }
    }
}

// A row of a table whose case the machine does not offer.
struct SkippedRow {
};

// Errors the lower layers raise deep down, in any thread, where no
// program's texts are at hand, and that a window puts in a box or in a
// task's row: files renamed or replaced, archives, FTP servers and their
// catalogues, the password store, import tasks, copies and re-encodings,
// searches that leave out a storage, catalogue changes, exports, the order
// tool's autostart entry. Each is worded in the chosen
// language; the English text stays the log's.
TEST_P(LanguageOfBoxes, ErrorsOfTheLowerLayersAreToldInTheChosenLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + u'/';
    const QString plain = root + QStringLiteral("plain.mp3");
    WriteBytes(plain, "no archive, no catalogue");
    const QString existing = root + QStringLiteral("existing.m3u");
    WriteBytes(existing, "#EXTM3U\n");
    const QString fullFolder = root + QStringLiteral("full");
    ASSERT_TRUE(QDir().mkpath(fullFolder));
    WriteBytes(fullFolder + QStringLiteral("/01.mp3"), "x");
    const QString escaping = root + QStringLiteral("escaping.zip");
    WriteZip(escaping, {ZipEntry(QStringLiteral("../01.mp3"), "x")}, true);
    const QString serverCatalogue = root + QStringLiteral("server.mdb");
    CreateDatabaseFromTemplate(BooksDatabaseFileName, serverCatalogue);
    Database(serverCatalogue).Execute(QStringLiteral("DROP TABLE BOOKS"));
    TestStorages storages;
    const QString storage = storages.Add(QStringLiteral("Фонд"));
    TFtpServerData unreachable;
    unreachable.Host = QStringLiteral("127.0.0.1");
    unreachable.Port = 1; // nothing listens there
    unreachable.Folder = QStringLiteral("/books");
    TFtpServerData misnamed;
    misnamed.Host = QStringLiteral("a b");

    const std::vector<std::pair<const char*, std::function<void()>>> raisers = {
        {"renaming onto a name that exists", [&] { RenameNoReplace(plain, existing); }},
        {"renaming a file that is gone", [&] { RenameReplace(root + QStringLiteral("gone.mp3"), existing); }},
        {"replacing a folder by a file", [&] { ReplaceFileAtomically(fullFolder, "#EXTM3U\n"); }},
        {"unpacking what is no archive", [&] { ExtractArchive(plain, root + QStringLiteral("unpacked")); }},
        {"unpacking an entry outside its folder", [&] { ExtractArchive(escaping, root + QStringLiteral("out")); }},
        {"an FTP server's name", [&] { TFTPDownloader downloader(misnamed); }},
        {"an FTP server that cannot be reached",
         [&] {
             TFTPDownloader downloader(unreachable);
             downloader.Connect();
         }},
        {"a server's catalogue that is none", [&] { ServerCatalogue::Read(plain); }},
        {"a server's catalogue without books", [&] { ServerCatalogue::Read(serverCatalogue); }},
        {"a task GUID that cannot name a folder", [&] { GetTaskWorkFolder(storage, QStringLiteral("../x")); }},
        {"a task without a storage folder",
         [&] { GetTaskWorkFolder(QStringLiteral("Фонд"), QStringLiteral("{7C1F8A52-3D0B-4E7A-9B61-2F4C8D9E0A13}")); }},
        {"a source that cannot be read from its start",
         [&] {
             QFile closed(plain); // not open: no seek
             QBuffer target;
             target.open(QIODevice::WriteOnly);
             CopyStreamPart(closed, target, 0);
         }},
        {"a re-encoded MP3 that cannot be written",
         [&] {
             const QString source = root + QStringLiteral("source.mp3");
             WriteBytes(source, RecordingFormatMp3());
             QFile in(source);
             ASSERT_TRUE(in.open(QIODevice::ReadOnly));
             QFile out(existing);
             ASSERT_TRUE(out.open(QIODevice::ReadOnly));
             ReencodeMP3Stream(in, out, 22050, 1, 48, {});
         }},
        {"a search that leaves out a storage without its catalogue",
         [&] {
             TestStorages lost;
             lost.AddMissing(QStringLiteral("Филиал"));
             SelectBooksByGUID(lost.List, QStringLiteral("{7C1F8A52-3D0B-4E7A-9B61-2F4C8D9E0A13}")).CheckComplete();
         }},
        {"a catalogue column that cannot be changed",
         [&] { UpdateBookByID(BookChanges().Set(QStringLiteral("ID"), 7), 1, storage); }},
        {"an Excel sheet's name",
         [&] {
             ExportDataSetToExcel(Recordset(QStringList{QStringLiteral("Title")}), {QStringLiteral("Title")},
                                  root + QStringLiteral("report.xlsx"), QStringLiteral("a[b]"), true);
         }},
        // The test's private bus has no keyring; where one answers, there is
        // no error to tell.
        {"the password store without a keyring",
         [&] {
             if (!MakeKeyringSecretStore()->Read(QStringLiteral("server-1")))
                 throw SkippedRow();
         }},
        {"the order tool's autostart entry",
         [&] {
             XdgAutostart(QStringLiteral("ZlvOrder.desktop"), plain + QStringLiteral("/autostart"), {})
                 .Enable(QStringLiteral("ZlvOrder"), QStringLiteral("/usr/bin/ZlvOrder"));
         }},
    };
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    for (const auto& [what, raise] : raisers) {
        try {
            raise();
            ADD_FAILURE() << what << " raised nothing";
        } catch (const SkippedRow&) {
        } catch (const std::exception& e) {
            const QString shown = t.context.UserText(e);
            EXPECT_FALSE(IsStray(shown, English())) << what << " in " << GetParam() << ": " << shown.toStdString();
            // Not a text of data and names only: worded in the language.
            EXPECT_EQ(WithoutAllowed(shown).contains(cyrillic), !English())
                << what << " in " << GetParam() << ": " << shown.toStdString();
        }
    }
}

// The box through the real widget prompt service, with the title each
// program gives it: title, buttons and text in the chosen language; the
// import's question names its Ignore button as the box shows it.
TEST_P(LanguageOfBoxes, ABoxHasItsTitleAndButtonsInTheChosenLanguage)
{
    const QString question = TiniQuenbyLanguage(GetLanguageFilePath())
                                 .ReadText(QStringLiteral("ZlvImport.Messages.IgnoreOtherBadBooks"), QString());
    ASSERT_FALSE(question.trimmed().isEmpty());
    for (const QString& title : {QStringLiteral("Varnholt Zelvor"), QStringLiteral("Zelvor Recorder"),
                                 QStringLiteral("Zelvor Import"), QStringLiteral("Zelvor Order")}) {
        WidgetPromptService prompts(title);
        QString shownTitle, ignore;
        QStringList buttons;
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_TRUE(box);
            shownTitle = box->windowTitle();
            for (QAbstractButton* button : box->buttons()) {
                buttons << button->text();
                if (box->standardButton(button) == QMessageBox::Ignore)
                    ignore = button->text();
            }
            box->button(QMessageBox::Ok)->click();
        });
        const TModalResult result = prompts.MessageDlg(
            question, TMsgDlgType::mtError, mbYes | mbNo | mbOK | mbCancel | mbAbort | mbRetry | mbIgnore, mbOK);
        EXPECT_EQ(result, TModalResult::mrOk);
        EXPECT_EQ(shownTitle, title);
        EXPECT_FALSE(IsStray(shownTitle, English())) << shownTitle.toStdString();
        ASSERT_EQ(buttons.size(), 7);
        for (QString button : buttons) {
            button.remove(u'&');
            EXPECT_FALSE(IsStray(button, English())) << GetParam() << ": " << button.toStdString();
        }
        ignore.remove(u'&');
        ASSERT_FALSE(ignore.isEmpty());
        EXPECT_TRUE(question.contains(ignore)) << "the text names a button the box does not show ("
                                               << ignore.toStdString() << "): " << question.toStdString();
    }
}

TEST_P(LanguageOfBoxes, TheInputBoxHasItsButtonsInTheChosenLanguage)
{
    WidgetPromptService prompts(QStringLiteral("Varnholt Zelvor"));
    QStringList buttons;
    WhenModal([&](QWidget* modal) {
        for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
            buttons << button->text().remove(u'&');
        qobject_cast<QDialog*>(modal)->reject();
    });
    QString value = QStringLiteral("1");
    EXPECT_FALSE(prompts.InputQuery(t.texts().Text(QStringLiteral("OptionsForm.Messages.ValueInput")),
                                    t.texts().Text(QStringLiteral("OptionsForm.Messages.EnterStorageName")), value));
    ASSERT_EQ(buttons.size(), 2);
    for (const QString& button : buttons)
        EXPECT_FALSE(IsStray(button, English())) << GetParam() << ": " << button.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageOfBoxes, ::testing::Values("English", "Русский"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "English" ? "English" : "Russian";
                         });

INSTANTIATE_TEST_SUITE_P(Windows, LanguageWalk, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names take letters, digits and "_" only.
                             QString name = info.param.first;
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
                             return name.toStdString() +
                                    (info.param.second == QLatin1String("English") ? "_English" : "_Russian");
                         });

} // namespace
