// The language file: lookups with fallback and write-back, the language list,
// the merge of the built-in additions.

#include "common/RamFolder.h"
#include "shared/base/TextCodecs.h"
#include "shared/lang/Language.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// An empty array also stands for a file that could not be opened, so a missing file and an empty
// one compare the same in these tests.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets its own temporary folder made from RamFolderTemplate, with path pointing at
// locals.ini inside it; the folder goes away with the fixture, so no test sees another's file.
class LanguageTest : public ::testing::Test
{
protected:
    QTemporaryDir dir{RamFolderTemplate()};
    QString path = dir.filePath("locals.ini");

    // Truncate matters in the looping tests: a shorter case must not keep the tail of the previous
    // case's bytes. ASSERT_TRUE here only leaves this helper, not the calling test.
    void Write(const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // What a start of the main program does with the file: texts are looked
    // up (a missing one is written back) and the built-in additions merged.
    void Start()
    {
        {
            // The inner scope ends the reader before the merge, so the texts its lookups added are
            // already in the file when CheckAndAddIniData reads it, as the one-write test shows
            // happening at scope end.
            TiniQuenbyLanguage lang(path);
            lang.ReadText("Here", " ");
            lang.ReadText("New.Key", QString::fromUtf8("Новый текст"));
        }
        CheckAndAddIniData(path, BuiltInLanguageAdditions());
    }
    QString Stored(const QString& section, const QString& key) const
    {
        return TIniFileW(path).ReadString(section, key, "<none>");
    }
};

// The section name used as the current language throughout, and also what Language() reports when
// the file is missing.
const QString Ru = QString::fromUtf8("Русский");

} // namespace

TEST_F(LanguageTest, EveryEncodingReadsRightAndASecondStartChangesNothing)
{
    const QString text = QString::fromUtf8("[Common]\r\nDefault=Русский\r\n[English]\r\nHere=Here\r\n"
                                           "[Русский]\r\nHere=Здесь\r\nLast=Конец");
    const QByteArray utf8 = text.toUtf8();
    // cut loses the last byte, the second half of the final "ц", which reads back as U+FFFD, so
    // that case expects "Коне" plus the replacement character.
    QByteArray cut = utf8;
    cut.chop(1);
    QByteArray damaged = utf8;
    // Unlike cut, the broken byte sits mid-file, and the case expects the file to be left as it
    // was.
    damaged.remove(damaged.lastIndexOf("\xD0\x9A"), 1); // half of the "К" of the last text
    struct Case {
        const char* name;
        QByteArray bytes;
        bool writtenBack;
        QString last;
    } cases[] = {
        {"UTF-16LE with BOM", EncodeUtf16LE(text, true), true, QString::fromUtf8("Конец")},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8, true, QString::fromUtf8("Конец")},
        {"UTF-8", utf8, true, QString::fromUtf8("Конец")},
        {"UTF-8, last character cut", cut, true, QString::fromUtf8("Коне") + QChar(QChar::ReplacementCharacter)},
        {"CP1251", EncodeCP1251(text), true, QString::fromUtf8("Конец")},
        {"UTF-8 broken inside", damaged, false, QString()},
    };
    for (const auto& c : cases) {
        Write(c.bytes);
        {
            // Before any start, the reader alone must pick the Common default and find the Russian
            // text in each encoding.
            TiniQuenbyLanguage lang(path);
            EXPECT_EQ(lang.Language(), Ru) << c.name;
            EXPECT_EQ(lang.ReadText("Here", " "), QString::fromUtf8("Здесь")) << c.name;
        }
        Start();
        const QByteArray first = ReadBytes(path);
        // Whatever the file's encoding, a start that rewrites it leaves UTF-16LE with its byte
        // order mark, FF FE.
        if (c.writtenBack) {
            EXPECT_TRUE(first.startsWith("\xFF\xFE")) << c.name;
            EXPECT_EQ(Stored(Ru, "Here"), QString::fromUtf8("Здесь")) << c.name;
            EXPECT_EQ(Stored(Ru, "Last"), c.last) << c.name;
            EXPECT_EQ(Stored(Ru, "New.Key"), QString::fromUtf8("Новый текст")) << c.name;
            // StorageInaccessible comes only from the built-in additions, so finding it shows the
            // merge ran after the lookups.
            EXPECT_EQ(Stored("English", "StorageInaccessible"), QString("Storage %s inaccessible")) << c.name;
        } else {
            // The damaged file stays byte for byte, and New.Key was never stored, so a fresh
            // lookup returns the caller's own default.
            EXPECT_EQ(first, c.bytes) << c.name;
            EXPECT_EQ(TiniQuenbyLanguage(path).ReadText("New.Key", "shown all the same"),
                      QString("shown all the same"));
        }
        // A second start on the rewritten file must give identical bytes: nothing is added twice
        // and the encoding does not change again.
        Start();
        EXPECT_EQ(ReadBytes(path), first) << c.name;
    }
}

TEST_F(LanguageTest, ADefaultThatCannotNameALanguageIsRefusedAndTheFileDoesNotGrow)
{
    // Each value is unusable as a language name: it holds a bracket, carries a space inside
    // quotes, is the Common section written in lower case, or names a section with a dot, which
    // the list below leaves out.
    for (const char* stored : {"Eng]lish", "\"English \"", "\" English\"", "common", "Grid.Columns"}) {
        Write(QByteArray("[Common]\nDefault=") + stored + "\n[English]\nHere=Here\n[Русский]\nHere=Здесь\n");
        // Two starts and a byte comparison check that a refused default does not make the file
        // grow on every run.
        Start();
        const QByteArray first = ReadBytes(path);
        Start();
        EXPECT_EQ(ReadBytes(path), first) << stored;
        // As if the file named none: the first language.
        TiniQuenbyLanguage lang(path);
        EXPECT_EQ(lang.Language(), QString("English")) << stored;
        EXPECT_EQ(lang.LanguageList(), QStringList({"English", Ru})) << stored;
        EXPECT_EQ(lang.ReadText("Here", " "), QString("Here")) << stored;
        EXPECT_EQ(GetDefaultLanguage(path), QString("English")) << stored;
        EXPECT_EQ(GetLanguageList(path), QStringList({"English", Ru})) << stored;
    }
    // SetLanguage refuses each name with EIniFileException; the stored Default stays the last
    // value written by the loop above, and the current language stays English.
    TiniQuenbyLanguage lang(path);
    for (const char* name : {"Eng]lish", "English ", " English", "Common", "Grid.Columns"})
        EXPECT_THROW(lang.SetLanguage(name), EIniFileException) << name;
    EXPECT_EQ(Stored("Common", "Default"), QString("Grid.Columns"));
    EXPECT_EQ(lang.Language(), QString("English"));
}

TEST_F(LanguageTest, LookupFallsBackInSortedOrderAndWritesBack)
{
    // Four sections besides Common: Grid.Columns contains a dot and is not a language, so the list
    // is the other three sorted, with Deutsch first.
    Write("[Common]\nDefault=Русский\n"
          "[Русский]\nHere=Здесь\n"
          "[English]\nOnlyEn=English text\nBoth=from English\n"
          "[Deutsch]\nBoth=aus Deutsch\n"
          "[Grid.Columns]\nOnlyEn=not a language\n");
    TiniQuenbyLanguage lang(path);
    EXPECT_EQ(lang.Language(), Ru);
    EXPECT_EQ(lang.LanguageList(), QStringList({"Deutsch", "English", Ru}));

    const QByteArray before = ReadBytes(path);
    EXPECT_EQ(lang.ReadText("Here", "default"), QString::fromUtf8("Здесь"));
    EXPECT_EQ(ReadBytes(path), before); // found in the current language: nothing written

    // expected is what ReadText returns; storedRu and storedEn are what Ru and English hold after
    // Flush.
    struct Case {
        const char* key;
        const char* def;
        QString expected;
        QString storedRu, storedEn;
    } cases[] = {
        // only in another language: taken and written into the current one
        {"OnlyEn", "default", "English text", "English text", "English text"},
        // in two others: the first in sorted order wins
        {"Both", "default", "aus Deutsch", "aus Deutsch", "from English"},
        // nowhere: the default goes into every language
        {"Nowhere", " ", " ", " ", " "},
        // nowhere and no default: nothing is written
        {"Empty", "", "", "<none>", "<none>"},
    };
    // Traced for "Both": Ru lacks it, Deutsch and English have it, Deutsch sorts first, so "aus
    // Deutsch" is returned and copied into Ru while English keeps its own text.
    for (const auto& c : cases)
        EXPECT_EQ(lang.ReadText(c.key, c.def), c.expected) << c.key;
    // What the lookups added goes to the file as the series ends.
    lang.Flush();
    for (const auto& c : cases) {
        EXPECT_EQ(Stored(Ru, c.key), c.storedRu) << c.key;
        EXPECT_EQ(Stored("English", c.key), c.storedEn) << c.key;
    }
    // The default went into every language section, Deutsch included, but not into Common or
    // Grid.Columns, which are not languages.
    EXPECT_EQ(Stored("Deutsch", "Nowhere"), QString(" "));
    EXPECT_EQ(Stored("Common", "Nowhere"), QString("<none>"));
    EXPECT_EQ(Stored("Grid.Columns", "Nowhere"), QString("<none>"));
    // A second reader finds the written-back texts in its own language.
    EXPECT_EQ(TiniQuenbyLanguage(path).ReadText("Nowhere", "other"), QString(" "));
}

TEST_F(LanguageTest, EmptyCurrentLanguageGivesTheDefaultAndLeavesTheFileAlone)
{
    // With an empty Default there is no current language: English texts are not used and nothing
    // is written back.
    Write("[Common]\nDefault=\n[English]\nKey=English|text\n");
    const QByteArray before = ReadBytes(path);
    TiniQuenbyLanguage lang(path);
    EXPECT_EQ(lang.Language(), QString());
    // Here the default comes back with its bar untouched, while with a missing file the bar in the
    // default does become a line break.
    EXPECT_EQ(lang.ReadText("Key", "a|b"), QString("a|b"));
    EXPECT_EQ(lang.ReadText("Missing", " "), QString(" "));
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(GetDefaultLanguage(path), QString());
}

TEST_F(LanguageTest, MissingFileGivesDefaultsAndStaysMissing)
{
    // The reader falls back to Ru, lists no languages and never creates the file, while the free
    // functions report an empty default.
    TiniQuenbyLanguage lang(path);
    EXPECT_EQ(lang.Language(), Ru);
    EXPECT_TRUE(lang.LanguageList().isEmpty());
    EXPECT_EQ(lang.ReadText("Any", "Текст|дальше"), QString::fromUtf8("Текст\nдальше"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(GetLanguageList(path).isEmpty());
    EXPECT_EQ(GetDefaultLanguage(path), QString());
}

TEST_F(LanguageTest, BarsBecomeLineBreaksAndEscapedBarsStay)
{
    // Traced: "a|b\\\\|c" is a|b\\|c in the file; the plain bar becomes a line break and the bar
    // after the two backslashes stays, giving "a\nb|c". The marker between x and y reads as one
    // bar, a trailing bar as a final line break.
    Write("[English]\nMixed=a|b\\\\|c\nMarker=x*!@#$%*y\nPlain=no bars\nTrailing=end|\n");
    TiniQuenbyLanguage lang(path);
    EXPECT_EQ(lang.ReadText("Mixed", ""), QString("a\nb|c"));
    EXPECT_EQ(lang.ReadText("Marker", ""), QString("x|y"));
    EXPECT_EQ(lang.ReadText("Plain", ""), QString("no bars"));
    EXPECT_EQ(lang.ReadText("Trailing", ""), QString("end\n"));
    EXPECT_EQ(lang.ReadText("Missing", "1|2"), QString("1\n2"));
}

TEST_F(LanguageTest, LanguageListKeepsFileOrderWhileTheClassSorts)
{
    // fileOrder is what GetLanguageList returns in file order; the class's list is the same names
    // sorted case-insensitively.
    struct Case {
        const char* file;
        QStringList fileOrder;
        QString current;
        QString defaultLanguage;
    } cases[] = {
        {"[English]\nk=v\n[Русский]\nk=v\n", {"English", Ru}, "English", "English"},
        {"[Русский]\nk=v\n[English]\nk=v\n", {Ru, "English"}, "English", Ru},
        {"[Русский]\nk=v\n[common]\nDefault=English\n[English]\nk=v\n", {Ru, "English"}, "English", "English"},
        {"[Common]\nOther=1\n[Form.Lines]\na=b\n", {}, Ru, ""},
    };
    for (const auto& c : cases) {
        Write(c.file);
        TiniQuenbyLanguage lang(path);
        EXPECT_EQ(GetLanguageList(path), c.fileOrder) << c.file;
        QStringList sorted = c.fileOrder;
        sorted.sort(Qt::CaseInsensitive);
        EXPECT_EQ(lang.LanguageList(), sorted) << c.file;
        EXPECT_EQ(lang.Language(), c.current) << c.file;
        EXPECT_EQ(GetDefaultLanguage(path), c.defaultLanguage) << c.file;
    }
}

TEST_F(LanguageTest, SetLanguageWritesTheChoiceAtOnce)
{
    Write("[English]\nKey=English\n[Русский]\nKey=Русский\n");
    TiniQuenbyLanguage lang(path);
    // No Flush follows: the choice must already be in Common/Default for the next reads and for a
    // second reader.
    lang.SetLanguage(Ru);
    EXPECT_EQ(lang.ReadText("Key", ""), Ru);
    EXPECT_EQ(Stored("Common", "Default"), Ru);
    EXPECT_EQ(TiniQuenbyLanguage(path).Language(), Ru);
    EXPECT_EQ(GetDefaultLanguage(path), Ru);
}

TEST_F(LanguageTest, LookupsFromManyThreadsWriteBackEveryKey)
{
    // The Ru section starts empty, so every lookup is answered from English and copied into Ru.
    QString text = "[Common]\nDefault=Русский\n[Русский]\n[English]\n";
    for (int i = 0; i < 100; ++i)
        text += QString("Key%1=Text %1\n").arg(i);
    Write(text.toUtf8());
    TiniQuenbyLanguage lang(path);
    std::vector<std::thread> threads;
    // Atomic because four threads may increment it.
    std::atomic<int> wrong{0};
    // Thread t reads keys t, t+2 and so on up to 99, so threads 0 and 2 share the even keys and 1
    // and 3 the odd ones; every key is looked up by two threads at once.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = t; i < 100; i += 2)
                if (lang.ReadText(QString("Key%1").arg(i), " ") != QString("Text %1").arg(i))
                    ++wrong;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    lang.Flush();
    // Exactly 100 entries: each key is written back once, however many threads looked it up.
    EXPECT_EQ(TIniFileW(path).ReadSection(Ru).size(), 100);
}

// A start on a small file that lacks most texts: the texts come from another
// language or the defaults, later lookups see them, and all of them reach
// the file in one write as the lookups end.
TEST_F(LanguageTest, TheTextsALookupSeriesAddsAreWrittenInOneWrite)
{
    Write("[Common]\nDefault=Русский\n[Русский]\nHere=Здесь\n[English]\nHere=Here\nOnlyEn=English text\n");
    // The watch counts renames into the folder, each one a replacement of the file, so the count
    // gives how many times the file was written.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_MOVED_TO), 0);
    {
        TiniQuenbyLanguage lang(path);
        EXPECT_EQ(lang.ReadText("OnlyEn", "default"), QString("English text"));
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(lang.ReadText(QString("Missing%1").arg(i), " "), QString(" "));
        // A later lookup of the same key sees the text added, not its own
        // default.
        EXPECT_EQ(lang.ReadText("Missing7", "other"), QString(" "));
        EXPECT_EQ(lang.ReadText("OnlyEn", "other"), QString("English text"));
    }
    int writes = 0; // the file replaced by rename
    alignas(inotify_event) char buffer[65536];
    // The descriptor is non-blocking, so read fails once the queue is empty and ends the loop;
    // each event is its header plus len bytes of name.
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            if (QString::fromLocal8Bit(reinterpret_cast<inotify_event*>(p)->name) == "locals.ini")
                ++writes;
    ::close(watch);
    // Over 200 additions, yet a single replacement, made when the reader went out of scope.
    EXPECT_EQ(writes, 1);

    TIniFileW ini(path);
    // 202 traced: Here, OnlyEn and the 200 Missing keys; Ru received the copy of OnlyEn, English
    // received the blanks.
    EXPECT_EQ(ini.ReadSection(Ru).size(), 202);
    EXPECT_EQ(ini.ReadSection("English").size(), 202);
    EXPECT_EQ(Stored(Ru, "OnlyEn"), QString("English text"));
    EXPECT_EQ(Stored("English", "Missing199"), QString(" "));
    EXPECT_EQ(Stored(Ru, "Missing7"), QString(" "));
}

TEST_F(LanguageTest, MergeAddsOnlyMissingKeysAndOnlyOnce)
{
    Write("[Русский]\nBookFields.Annotation=Своя аннотация\nSearchFormFields.DateTimeTo=\n");
    // True when something was added; the second call finds nothing missing, returns false and
    // leaves the bytes unchanged.
    EXPECT_TRUE(CheckAndAddIniData(path, BuiltInLanguageAdditions()));
    const QByteArray merged = ReadBytes(path);
    EXPECT_FALSE(CheckAndAddIniData(path, BuiltInLanguageAdditions()));
    EXPECT_EQ(ReadBytes(path), merged);

    TIniFileW ini(path);
    // Both languages hold 43 keys although Ru already had two, so those two are among the
    // additions and were not added again.
    EXPECT_EQ(ini.ReadSection(Ru).size(), 43);
    EXPECT_EQ(ini.ReadSection("English").size(), 43);
    // Present keys keep their text, an empty one included.
    EXPECT_EQ(Stored(Ru, "BookFields.Annotation"), QString::fromUtf8("Своя аннотация"));
    EXPECT_EQ(Stored(Ru, "SearchFormFields.DateTimeTo"), QString());
    EXPECT_EQ(Stored("English", "SearchFormFields.DateTimeTo"), QString("to"));
    // The texts exactly as released, slips included.
    EXPECT_EQ(Stored("English", "SlotAppointed"), QString("Slot %s apointed"));
    EXPECT_EQ(Stored(Ru, "OptionsForm.Messages.SlotAlreadyAppointed"),
              QString::fromUtf8("Этот слот уже назначен как c") + QString::fromUtf8("лот %d"));
    EXPECT_EQ(Stored("English", "RecBucket.Messages.InsertDiskOfTheReader"),
              QString::fromUtf8("Insert a disk of the reader %s into a socket %d and press \"ОК\""));
    EXPECT_EQ(Stored(Ru, "RecBucket.Messages.InsertDiskIntoSlot"),
              QString::fromUtf8("Вставьте диск в слот %d и нажмите \"ОК\"."));

    // A key given twice is added with its first value.
    EXPECT_TRUE(CheckAndAddIniData(path, "[Extra]\nTwice=first\nTwice=second\n"));
    EXPECT_EQ(Stored("Extra", "Twice"), QString("first"));
}
