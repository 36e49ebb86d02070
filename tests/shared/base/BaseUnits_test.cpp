// Paths, log, exceptions, GUIDs, day numbers and code pages.

#include "shared/base/DateTimeUtils.h"
#include "shared/base/Exceptions.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/LogUtils.h"
#include "shared/base/Paths.h"
#include "shared/base/TextCodecs.h"
#include "shared/catalogue/Playlist.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(Paths, FollowTheXdgFoldersAndEndInASlash)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Every folder path ends in a slash, so file names are appended without a separator.
    EXPECT_EQ(GetSettingsFolder(), config + "/Varnholt/Zelvor/");
    EXPECT_EQ(GetSettingsFilePath(), config + "/Varnholt/Zelvor/Zelvor.ini");
    EXPECT_EQ(GetLanguageFilePath(), config + "/Varnholt/Zelvor/locals.ini");
    EXPECT_EQ(GetStateFilePath(), config + "/Varnholt/Zelvor/state.ini");
    // One separator before the firmware folder.
    EXPECT_EQ(GetFirmwareFolder(), config + "/Varnholt/Zelvor/FirmWare/");
    // The computer name becomes a folder level here, which is why the next test checks that it can
    // name a folder.
    EXPECT_EQ(GetImportFolder(), config + "/Varnholt/Zelvor/Import/" + GetComputerName() + "/");
    EXPECT_TRUE(GetDefaultStoragePath().endsWith("/My digital talking books/Library/"));

    // Computed afresh: a changed environment is seen at once.
    qputenv("XDG_CONFIG_HOME", "/tmp/elsewhere");
    // EXPECT rather than ASSERT, so the restore on the next line always runs and later tests see
    // the original folder.
    EXPECT_EQ(GetSettingsFolder(), QString("/tmp/elsewhere/Varnholt/Zelvor/"));
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
}

TEST(Paths, ComputerNameCanNameAFolder)
{
    const QString name = GetComputerName();
    EXPECT_FALSE(name.isEmpty());
    // Any '/' would split the name into two folder levels.
    EXPECT_FALSE(name.contains('/'));
    EXPECT_FALSE(name.contains('.'));
}

TEST(Paths, FieldListSqlQuotesTheTableName)
{
    EXPECT_EQ(GetFieldListSql("books"), QString("SELECT * FROM \"books\" LIMIT 1"));
    // A double quote inside the table name is doubled, so a"b becomes "a""b" and the name cannot
    // close the quoting early.
    EXPECT_EQ(GetFieldListSql("a\"b"), QString("SELECT * FROM \"a\"\"b\" LIMIT 1"));
}

TEST(Log, AppendsOneLinePerCallAndNeverThrows)
{
    const ProgramLog log("LogTest.log");
    EXPECT_EQ(log.FilePath(), GetLogFolder() + "LogTest.log");
    // Removed first so that the content check sees only this test's lines.
    QFile::remove(log.FilePath());
    EXPECT_TRUE(log.Write("Begin"));
    EXPECT_TRUE(log.Write(""));
    EXPECT_TRUE(log.Write(QString::fromUtf8("Запись")));
    QFile f(log.FilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The empty write still yields a line of its own, hence the two newlines after "Begin".
    EXPECT_EQ(f.readAll(), QByteArray("Begin\n\n") + QString::fromUtf8("Запись\n").toUtf8());

    // A log that cannot be written reports false and does not throw.
    qputenv("XDG_STATE_HOME", "/proc/no-such-folder");
    EXPECT_FALSE(log.Write("lost"));
    // The free function reports the failure the same way.
    EXPECT_FALSE(WriteLog("lost"));
    qunsetenv("XDG_STATE_HOME");

    // Code without a context writes into the log named after the executable,
    // as a program's context names its own ("Zelvor" writes "Zelvor.log").
    EXPECT_EQ(ProcessLog().FileName(), QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".log");
}

TEST(Log, TheImportProgramsLogPutsTheDateAndTimeBeforeEachLine)
{
    const ProgramLog log("ZlvImport.log");
    QFile::remove(log.FilePath());
    // Widened by a millisecond on each side, because the stamp keeps only milliseconds.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    EXPECT_TRUE(log.Write("START"));
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
    QFile f(log.FilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(f.readAll());
    ASSERT_TRUE(line.endsWith(" START\n")) << line.toStdString();
    // "yyyy-MM-dd hh:mm:ss.zzz" is 23 characters, and the text follows after a single space.
    const QDateTime stamp = QDateTime::fromString(line.left(23), "yyyy-MM-dd hh:mm:ss.zzz");
    ASSERT_TRUE(stamp.isValid()) << line.toStdString();
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

TEST(Log, LinesFromManyThreadsNeverInterleave)
{
    const ProgramLog log("ThreadLog.log");
    QFile::remove(log.FilePath());
    // Each line is one digit for the thread (0 to 7) plus 200 characters, so 201 bytes before its
    // newline.
    const QString line = QString(200, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                log.Write(QString::number(t) + line);
        });
    for (auto& t : threads)
        t.join();
    QFile f(log.FilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // 8 threads times 200 lines gives 1600 lines, and the split adds one empty part after the
    // final newline.
    ASSERT_EQ(lines.size(), 8 * 200 + 1);
    for (int i = 0; i < 8 * 200; ++i)
        ASSERT_EQ(lines[i].size(), 201) << "line " << i;
}

TEST(Exceptions, TextIsTheExtraInfoOrTheMessage)
{
    EExtraInfoException extra("Init", "No card");
    // The extra info wins over the context, which stays reachable through Context().
    EXPECT_EQ(ExceptionText(extra), QString("No card"));
    EXPECT_EQ(extra.Context(), QString("Init"));
    EXPECT_EQ(ExceptionText(ZelvorError("plain")), QString("plain"));
    EXPECT_EQ(ExceptionText(std::runtime_error("std")), QString("std"));
    // The same text comes out of an exception_ptr as from the exception itself.
    EXPECT_EQ(ExceptionText(std::make_exception_ptr(extra)), QString("No card"));
}

TEST(Guid, StrictParserRefusesAllButTheBracedForm)
{
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", true},
        {"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}", true},
        {"{00000000-0000-0000-0000-000000000000}", true},
        {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", false},
        {"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F}", false},
        {"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1FG}", false},
        {"{0F1E2D3C+4B5A-6978-8796-A5B4C3D2E1F0}", false},
        {"", false},
        {"garbage", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidGuid(c.text), c.valid) << c.text;
    // Normalising only upper-cases a valid GUID, and it throws on anything the strict parser
    // refuses.
    EXPECT_EQ(NormalizeGuid("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"),
              QString("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"));
    EXPECT_THROW(NormalizeGuid("garbage"), ZelvorError);
    const QString fresh = NewGuidString();
    EXPECT_TRUE(IsValidGuid(fresh));
    // Fresh GUIDs are already in normalised form.
    EXPECT_EQ(fresh, fresh.toUpper());
}

TEST(DateTime, DayNumbersRoundTrip)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2016, 4, 25), 42485.0);
    const QDateTime dt(QDate(2016, 4, 25), QTime(14, 5, 9, 250));
    const TDateTime v = QDateTimeToDateTime(dt);
    // The time is a fraction of a day: 14:05:09.25 is 50709.25 seconds, divided by 86400.
    EXPECT_NEAR(v, 42485.0 + (14 * 3600 + 5 * 60 + 9.25) / 86400.0, 1e-9);
    EXPECT_EQ(DateTimeToQDateTime(v), dt);
    // Before the epoch the fraction still counts forward from midnight.
    EXPECT_EQ(DateTimeToQDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_EQ(QDateTimeToDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    // Just under midnight rounds into the next day rather than 24:00.
    EXPECT_EQ(DateTimeToQDateTime(1.0 - 1e-12), QDateTime(QDate(1899, 12, 31), QTime(0, 0)));
    // An invalid calendar day throws instead of rolling over.
    EXPECT_THROW(EncodeDate(2016, 2, 30), ZelvorError);
}

TEST(TextCodecs, CodePagesRoundTripAndMarkWhatTheyLack)
{
    const QString text = QString::fromUtf8("Привет, Ёж! №5");
    EXPECT_EQ(DecodeCP1251(EncodeCP1251(text)), text);
    EXPECT_EQ(EncodeCP866(QString::fromUtf8("АЯаяЁ")), QByteArray("\x80\x9F\xA0\xEF\xF0"));
    EXPECT_EQ(EncodeCP1251(QString::fromUtf8("АЯаяЁ")), QByteArray("\xC0\xDF\xE0\xFF\xA8"));
    // A character missing from the code page becomes one '?'; the emoji spans two UTF-16 units but
    // still gives a single mark.
    EXPECT_EQ(EncodeCP866(QString::fromUtf8("a€b😀c")), QByteArray("a?b?c"));
    EXPECT_FALSE(IsRepresentableInCP866(QString::fromUtf8("€")));
    EXPECT_TRUE(IsRepresentableInCP866(QString::fromUtf8("Ёж")));
}

TEST(TextCodecs, EncodingIsDecidedOnTheWholeTextAndACutEndIsTolerated)
{
    using E = TextEncoding;
    const QString text = QString::fromUtf8("[Русский]\r\nКнига=Ёж «ВСЁ» €\r\n");
    const QByteArray utf8 = text.toUtf8();
    const QString fffd(QChar::ReplacementCharacter);
    // The last character cut off: two of the three bytes of "€", one of two of "ц".
    QByteArray cutEuro = utf8 + QByteArray("x\xE2\x82");
    QByteArray cutCyrillic = utf8 + QString::fromUtf8("Конец").toUtf8();
    // Dropping the final byte leaves the last two-byte letter cut.
    cutCyrillic.chop(1);
    // One byte lost in the middle of a character: UTF-8 broken inside.
    QByteArray damaged = utf8;
    damaged.remove(damaged.indexOf("\xD0\x9A"), 1);
    const QString russian866 = QString::fromUtf8("[Русский]\r\nКнига=Ёж\r\n");
    struct Case {
        const char* name;
        QByteArray bytes;
        E fallback;
        E encoding;
        bool faithful;
        QString text;
    } cases[] = {
        {"UTF-16LE with BOM", EncodeUtf16LE(text, true), E::Ansi, E::Utf16LE, true, text},
        {"UTF-16LE, last byte cut", EncodeUtf16LE(text, true) + "x", E::Ansi, E::Utf16LE, true, text + fffd},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8, E::Ansi, E::Utf8, true, text},
        {"UTF-8 with BOM, broken inside", "\xEF\xBB\xBF" + damaged, E::Ansi, E::Utf8, false,
         QString::fromUtf8(damaged)},
        {"UTF-8", utf8, E::Ansi, E::Utf8, true, text},
        {"UTF-8, last character cut (3 bytes)", cutEuro, E::Ansi, E::Utf8, true, text + "x" + fffd},
        {"UTF-8, last character cut (2 bytes)", cutCyrillic, E::Ansi, E::Utf8, true,
         text + QString::fromUtf8("Коне") + fffd},
        {"UTF-8, last character cut, OEM fallback", cutCyrillic, E::Oem, E::Utf8, true,
         text + QString::fromUtf8("Коне") + fffd},
        {"UTF-8 broken inside", damaged, E::Ansi, E::Utf8, false, QString::fromUtf8(damaged)},
        {"CP1251 (with a chance UTF-8 pair in it)", EncodeCP1251(text), E::Ansi, E::Ansi, true, text},
        {"CP1251, only one letter", EncodeCP1251(QString::fromUtf8("k=Ё")), E::Ansi, E::Ansi, true,
         QString::fromUtf8("k=Ё")},
        // A last letter that could begin a UTF-8 sequence is no cut character.
        {"CP1251, one letter at the end", EncodeCP1251(QString::fromUtf8("k=Я")), E::Ansi, E::Ansi, true,
         QString::fromUtf8("k=Я")},
        {"CP866", EncodeCP866(russian866), E::Oem, E::Oem, true, russian866},
        // Neither clearly more: read by the code page, but not trusted.
        {"mixed", EncodeCP1251(QString::fromUtf8("Ёж")) + QString::fromUtf8("Ёжик").toUtf8(), E::Ansi, E::Ansi, false,
         QString::fromUtf8("Ёж") + DecodeCP1251(QString::fromUtf8("Ёжик").toUtf8())},
        {"ASCII", "[English]\r\nk=v\r\n", E::Ansi, E::Ansi, true, "[English]\r\nk=v\r\n"},
    };
    for (const auto& c : cases) {
        TextDecision decision;
        // Preset to the opposite of the expected value, so the check proves DecodeText wrote the
        // flag rather than left it alone.
        decision.Faithful = !c.faithful;
        // A cut end still counts as faithful UTF-8, with the cut character replaced by one U+FFFD.
        // Breakage inside the text keeps the UTF-8 reading but is not faithful. Neither encoding
        // clearly ahead falls back to the code page, also not faithful.
        EXPECT_EQ(DecodeText(c.bytes, c.fallback, &decision), c.text) << c.name;
        EXPECT_EQ(int(decision.Encoding), int(c.encoding)) << c.name;
        EXPECT_EQ(decision.Faithful, c.faithful) << c.name;
    }
    EXPECT_TRUE(IsValidUtf8(utf8));
    // The strict check refuses a cut end that DecodeText tolerates.
    EXPECT_FALSE(IsValidUtf8(cutEuro));
    EXPECT_FALSE(IsValidUtf8(damaged));
    // Overlong forms and surrogates are no UTF-8.
    for (const char* bad : {"\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80"})
        EXPECT_FALSE(IsValidUtf8(QByteArray(bad) + "x")) << bad;
}

TEST(TextCodecs, DecodeSniffsBomsAndAcceptsUtf8WithoutOne)
{
    const QString text = QString::fromUtf8("Книга");
    struct Case {
        QByteArray bytes;
        TextEncoding fallback;
        TextEncoding expected;
    } cases[] = {
        {"\xEF\xBB\xBF" + text.toUtf8(), TextEncoding::Ansi, TextEncoding::Utf8},
        {EncodeUtf16LE(text, true), TextEncoding::Ansi, TextEncoding::Utf16LE},
        {"\xFE\xFF\x04\x1A\x04\x3D\x04\x38\x04\x33\x04\x30", TextEncoding::Oem, TextEncoding::Utf16BE},
        {text.toUtf8(), TextEncoding::Ansi, TextEncoding::Utf8},
        {EncodeCP1251(text), TextEncoding::Ansi, TextEncoding::Ansi},
        {EncodeCP866(text), TextEncoding::Oem, TextEncoding::Oem},
    };
    for (const auto& c : cases) {
        TextEncoding detected{};
        EXPECT_EQ(DecodeText(c.bytes, c.fallback, &detected), text);
        EXPECT_EQ(int(detected), int(c.expected));
    }
}
