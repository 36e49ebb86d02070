// Unicode ini files: typed values, the parse of both classes, the bytes on
// disk, and writers in several threads and processes at once.

#include "common/RamFolder.h"
#include "shared/ini/IniFilesW.h"
#include "shared/base/TextCodecs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

// Returns the whole file, or an empty array when it cannot be opened, so a missing file reads as
// no bytes.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // An ASSERT in a void helper returns only from the helper on failure; the calling test goes
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The text of a file that must be UTF-16LE with a byte-order mark.
QString Utf16Text(const QByteArray& bytes)
{
    // Needs the FF FE mark and an even length; otherwise returns a marker text that shows the
    // problem in a failed comparison instead of a garbled decode.
    if (!bytes.startsWith("\xFF\xFE") || bytes.size() % 2)
        return "<not UTF-16LE with BOM>";
    // Skips the two mark bytes and reads the rest as UTF-16 units, half as many as the remaining
    // bytes.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

class IniFileTest : public ::testing::Test
{
protected:
    // Each test gets its own temporary folder, removed with the fixture.
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
};

} // namespace

TEST(IniTypedValues, IntegersBoolsAndTheirDefaults)
{
    TMemIniFile ini;
    // "0x1F" and "0X1f" are hexadecimal, 31; "$10" is also hexadecimal, 16; leading blanks are
    // skipped, so "  7" gives 7. "0x" alone, letters, 4294967296 (beyond a 32-bit int), a missing
    // key and an empty value all give the default.
    ini.SetStrings({"[S]", "hex=0x1F", "HEX=0X1f", "bare=0x", "word=abc", "neg=-12", "dollar=$10", "lead=  7",
                    "big=4294967296", "two=2", "zero=0", "empty="});
    struct Case {
        const char* key;
        int expected;
    } cases[] = {
        {"hex", 31}, {"bare", -1}, {"word", -1},    {"neg", -12},  {"dollar", 16},
        {"lead", 7}, {"big", -1},  {"missing", -1}, {"empty", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadInteger("S", c.key, -1), c.expected) << c.key;

    // Any nonzero integer reads as true (2 here) and 0 as false; a missing key returns the default
    // as given. WriteBool stores "0" or "1".
    EXPECT_TRUE(ini.ReadBool("S", "two", false));
    EXPECT_FALSE(ini.ReadBool("S", "zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "missing", true));
    EXPECT_FALSE(ini.ReadBool("S", "missing", false));
    ini.WriteBool("S", "flag", false);
    ini.WriteBool("S", "on", true);
    EXPECT_EQ(ini.ReadString("S", "flag", "?"), QString("0"));
    EXPECT_EQ(ini.ReadString("S", "on", "?"), QString("1"));
}

TEST(IniTypedValues, FloatsAndDatesAreLocaleFreeAndReadOldRussianTexts)
{
    const QLocale saved;
    // The Russian locale writes a comma as decimal separator and dates day first, so these writes
    // show the stored text does not follow the locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    TMemIniFile ini;
    ini.WriteFloat("S", "f", 1.5);
    ini.WriteFloat("S", "tiny", 0.1);
    ini.WriteDate("S", "d", EncodeDate(2016, 4, 25));
    ini.WriteDateTime("S", "dt", EncodeDate(2016, 4, 25) + EncodeTime(14, 5, 9, 0));
    ini.WriteTime("S", "t", EncodeTime(7, 3, 0, 0));
    // The previous default locale is put back so the rest of the process does not run under the
    // Russian one.
    QLocale::setDefault(saved);

    // Floats are stored in their shortest form ("0.1") with a dot, and dates and times in ISO 8601
    // form, a T between date and time.
    EXPECT_EQ(ini.ReadString("S", "f", ""), QString("1.5"));
    EXPECT_EQ(ini.ReadString("S", "tiny", ""), QString("0.1"));
    EXPECT_EQ(ini.ReadString("S", "d", ""), QString("2016-04-25"));
    EXPECT_EQ(ini.ReadString("S", "dt", ""), QString("2016-04-25T14:05:09"));
    EXPECT_EQ(ini.ReadString("S", "t", ""), QString("07:03:00"));
    // "0.1" reads back as exactly the double 0.1, so a write and read keep the value.
    EXPECT_EQ(ini.ReadFloat("S", "tiny", -1), 0.1);
    EXPECT_EQ(ini.ReadDateTime("S", "dt", -1), EncodeDate(2016, 4, 25) + EncodeTime(14, 5, 9, 0));

    // Texts in the older Russian forms: comma decimals, day.month.year dates, times with or
    // without seconds and with milliseconds, plus an impossible date and a malformed number.
    ini.SetStrings({"[Old]", "f=2,25", "d=25.04.2016", "dt=25.04.2016 14:05", "dts=5.4.2016 9:05:30", "t=14:05:09",
                    "tms=14:05:09.250", "bad=31.02.2016", "junk=1.2.3", "empty="});
    EXPECT_EQ(ini.ReadFloat("Old", "f", -1), 2.25);
    EXPECT_EQ(ini.ReadDate("Old", "d", -1), EncodeDate(2016, 4, 25));
    // "14:05" without seconds reads as 14:05:00, and "5.4.2016" takes one-digit day and month.
    EXPECT_EQ(ini.ReadDateTime("Old", "dt", -1), EncodeDate(2016, 4, 25) + EncodeTime(14, 5, 0, 0));
    EXPECT_EQ(ini.ReadDateTime("Old", "dts", -1), EncodeDate(2016, 4, 5) + EncodeTime(9, 5, 30, 0));
    EXPECT_EQ(ini.ReadTime("Old", "t", -1), EncodeTime(14, 5, 9, 0));
    // A text with only a time, read as a date-time, gives just the time with a zero date part.
    EXPECT_EQ(ini.ReadDateTime("Old", "tms", -1), EncodeTime(14, 5, 9, 250));
    // 31 February does not exist, "1.2.3" is no number, an empty value is no date, and a date text
    // is no time: each gives the default.
    EXPECT_EQ(ini.ReadDate("Old", "bad", -1), -1);
    EXPECT_EQ(ini.ReadFloat("Old", "junk", -1), -1);
    EXPECT_EQ(ini.ReadDate("Old", "empty", -1), -1);
    EXPECT_EQ(ini.ReadTime("Old", "d", -1), -1);
}

TEST(IniTypedValues, BinaryStreamIsHexText)
{
    TMemIniFile ini;
    ini.SetStrings({"[S]", "v=0A10", "lower=0a1f", "broken=0AZZ10", "empty="});
    QByteArray data("xy");
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadWrite);
    buffer.seek(1);
    // Written from position 1, the two bytes 0A 10 replace 'y' and lengthen the buffer to three
    // bytes; the return is the number of bytes written.
    EXPECT_EQ(ini.ReadBinaryStream("S", "v", buffer), 2);
    EXPECT_EQ(buffer.pos(), 1); // the position is left where it was
    EXPECT_EQ(data, QByteArray("x\x0A\x10", 3));

    QByteArray out;
    QBuffer outBuffer(&out);
    outBuffer.open(QIODevice::ReadWrite);
    EXPECT_EQ(ini.ReadBinaryStream("S", "lower", outBuffer), 2);
    EXPECT_EQ(out, QByteArray("\x0A\x1F", 2));
    // An empty value writes nothing and returns 0, leaving the earlier two bytes in place.
    EXPECT_EQ(ini.ReadBinaryStream("S", "empty", outBuffer), 0);
    EXPECT_EQ(out.size(), 2);
    // Decoding stops at the first pair that is not hexadecimal.
    QByteArray partial;
    QBuffer partialBuffer(&partial);
    partialBuffer.open(QIODevice::ReadWrite);
    // "0AZZ10" has three pairs, so three bytes are written and counted, but only 0A is decoded;
    // from ZZ on the bytes stay zero.
    EXPECT_EQ(ini.ReadBinaryStream("S", "broken", partialBuffer), 3);
    EXPECT_EQ(partial, QByteArray("\x0A\x00\x00", 3));

    QByteArray source("\x00\xFF\x7B", 3);
    QBuffer sourceBuffer(&source);
    sourceBuffer.open(QIODevice::ReadOnly);
    sourceBuffer.seek(1);
    // Only the bytes from the current position on are written, in upper-case hexadecimal: FF 7B
    // gives "FF7B".
    ini.WriteBinaryStream("S", "w", sourceBuffer);
    EXPECT_EQ(ini.ReadString("S", "w", ""), QString("FF7B"));
}

TEST(MemIniFile, KeepsTheLinesAsGivenAndTheFirstOccurrenceWins)
{
    TMemIniFile ini;
    // A key before any section is ignored, names and values are trimmed and names compared without
    // case, comment lines and lines without "=" are skipped, and the first k wins over "k=w";
    // GetStrings still returns the lines unchanged.
    const QStringList lines = {"lost=before any section", "[ A ]", "  k = v  ", "; comment", "x", "k=w"};
    ini.SetStrings(lines);
    EXPECT_EQ(ini.ReadSectionValues("A"), QStringList({"k=v"}));
    EXPECT_EQ(ini.ReadString("a", "K", "?"), QString("v"));
    EXPECT_EQ(ini.ReadSection("A"), QStringList({"k"}));
    EXPECT_EQ(ini.GetStrings(), lines);

    // A section that occurs twice: the first one is read and written.
    ini.SetStrings({"[S]", "k=1", "[s]", "k=2"});
    EXPECT_EQ(ini.ReadString("S", "k", "?"), QString("1"));
    // Writes go to the first [S]: an existing key is replaced in place and a new key goes at the
    // end of that section, before the [s] header.
    ini.WriteString("S", "k", "3");
    ini.WriteString("S", "new", "4");
    EXPECT_EQ(ini.GetStrings(), QStringList({"[S]", "k=3", "new=4", "[s]", "k=2"}));
    // The key matches without case, so "K" deletes k.
    ini.DeleteKey("S", "K");
    EXPECT_EQ(ini.ReadString("S", "k", "?"), QString("?"));
    EXPECT_EQ(ini.ReadString("S", "new", "?"), QString("4"));
    // EraseSection removes both [S] and [s], so no section is left.
    ini.EraseSection("S");
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    ini.WriteString("T", "k", "v");
    ini.Clear();
    EXPECT_TRUE(ini.ReadSections().isEmpty());
}

TEST_F(IniFileTest, BothClassesReadAndWriteAFileAlike)
{
    // CRLF endings, a key before any section, a padded header, duplicate keys, a quoted value and
    // a later duplicate section [a], so both classes must agree on each rule of the parse.
    const QByteArray fixture = "lost=before any section\r\n"
                               "[ A ]\r\n"
                               "  k = v  \r\n"
                               "; comment\r\n"
                               "x\r\n"
                               "k=w\r\n"
                               "q=\"  quoted  \"\r\n"
                               "[a]\r\n"
                               "k=later\r\n"
                               "only=in the later one\r\n";
    const QString path = Path("mem.ini"), copy = Path("file.ini");
    WriteBytes(path, fixture);
    WriteBytes(copy, fixture);
    TMemIniFile mem(path);
    TIniFileW file(copy);
    const QStringList written = {" blank ends ", "\"quoted\"", "'single'", "say \"ОК\"", "\"", " ", ""};
    // The same checks run on the memory class and the file class through their common base.
    for (TCustomIniFileW* ini : {static_cast<TCustomIniFileW*>(&mem), static_cast<TCustomIniFileW*>(&file)}) {
        const char* which = ini == &mem ? "mem" : "file";
        EXPECT_EQ(ini->ReadString("a", "K", "?"), QString("v")) << which;
        // Surrounding double quotes are removed on read, and the blanks inside them are kept.
        EXPECT_EQ(ini->ReadString("A", "q", "?"), QString("  quoted  ")) << which;
        // Keys only in the later [a] section are not found, and ReadSections lists the section
        // once.
        EXPECT_EQ(ini->ReadString("A", "only", "?"), QString("?")) << which; // the later section is hidden
        EXPECT_EQ(ini->ReadSections(), QStringList({"A"})) << which;
        EXPECT_EQ(ini->ReadSection("A"), QStringList({"k", "q"})) << which;
        EXPECT_EQ(ini->ReadSectionValues("A"), QStringList({"k=v", "q=  quoted  "})) << which;

        ini->WriteString("a", "K", "changed");
        for (int i = 0; i < written.size(); ++i)
            ini->WriteString("New", QString("v%1").arg(i), written[i]);
        for (int i = 0; i < written.size(); ++i)
            EXPECT_EQ(ini->ReadString("New", QString("v%1").arg(i), "?"), written[i]) << which << i;
    }
    // The memory class writes its file only here, while the file class wrote each change as made,
    // so both files must now hold the same text.
    mem.UpdateFile();
    EXPECT_EQ(Utf16Text(ReadBytes(path)), Utf16Text(ReadBytes(copy)));
    // A fresh parse of the saved file proves the new values and the change to k were written, and
    // that the later section is still hidden.
    TMemIniFile reread(path);
    for (int i = 0; i < written.size(); ++i)
        EXPECT_EQ(reread.ReadString("New", QString("v%1").arg(i), "?"), written[i]) << i;
    EXPECT_EQ(reread.ReadString("A", "k", "?"), QString("changed"));
    EXPECT_EQ(reread.ReadString("A", "only", "?"), QString("?"));
}

TEST_F(IniFileTest, FileClassTakesTheFirstOccurrenceAndKeepsEverythingItDoesNotTouch)
{
    const QString path = Path("keep.ini");
    // Comments, duplicate keys in two spellings, a line without "=", a blank line, and a later
    // [main] that repeats the first section's name.
    WriteBytes(path, "; top comment\r\n"
                     "[Main]\r\n"
                     "Key=first\r\n"
                     "key=second\r\n"
                     "odd line\r\n"
                     "\r\n"
                     "; about Other\r\n"
                     "[Other]\r\n"
                     "A = spaced  \r\n"
                     "[main]\r\n"
                     "Key=hidden\r\n");
    TIniFileW ini(path);
    // Section and key match without case, the first Key wins over "key=second" and the later
    // [main], and blanks around "=" and at the end of the value are trimmed.
    EXPECT_EQ(ini.ReadString("MAIN", "KEY", "?"), QString("first"));
    EXPECT_EQ(ini.ReadString("Other", "a", "?"), QString("spaced"));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Main", "Other"}));
    EXPECT_EQ(ini.ReadSection("Main"), QStringList({"Key"}));
    EXPECT_EQ(ini.ReadSectionValues("Main"), QStringList({"Key=first"}));

    ini.WriteString("main", "KEY", "changed");
    ini.WriteString("Main", "New", "added");
    ini.WriteString("Third", "T", "3");
    // Only the changed line differs: Key keeps its spelling, New goes after the section's last
    // line and before the blank line and comment that lead into [Other], and Third is appended
    // after a blank line; every other line and CRLF stay as they were.
    EXPECT_EQ(Utf16Text(ReadBytes(path)), QString("; top comment\r\n"
                                                  "[Main]\r\n"
                                                  "Key=changed\r\n"
                                                  "key=second\r\n"
                                                  "odd line\r\n"
                                                  "New=added\r\n"
                                                  "\r\n"
                                                  "; about Other\r\n"
                                                  "[Other]\r\n"
                                                  "A = spaced  \r\n"
                                                  "[main]\r\n"
                                                  "Key=hidden\r\n"
                                                  "\r\n"
                                                  "[Third]\r\n"
                                                  "T=3\r\n"));

    ini.DeleteKey("Main", "key");
    // After the delete no Key is found at all, so "key=second" does not come to light in its
    // place.
    EXPECT_EQ(ini.ReadString("Main", "Key", "?"), QString("?"));
    EXPECT_EQ(ini.ReadString("Main", "New", "?"), QString("added"));
    // Both [Main] and [main] go, and Other keeps its value.
    ini.EraseSection("MAIN");
    EXPECT_EQ(ini.ReadSections(), QStringList({"Other", "Third"}));
    EXPECT_EQ(ini.ReadString("Other", "A", "?"), QString("spaced"));
}

TEST_F(IniFileTest, EmptySectionsAreAbsentAndEmptyValuesExist)
{
    const QString path = Path("empty.ini");
    // LF endings only; [Empty] has a header and no keys, so it counts as absent, while "blank="
    // makes a key that exists.
    WriteBytes(path, "[Empty]\n[Full]\nblank=\nk=v\n");
    for (TCustomIniFileW* ini :
         {static_cast<TCustomIniFileW*>(new TIniFileW(path)), static_cast<TCustomIniFileW*>(new TMemIniFile(path))}) {
        // Owns the object so it is deleted at the end of each pass.
        std::unique_ptr<TCustomIniFileW> owner(ini);
        EXPECT_FALSE(ini->SectionExists("Empty"));
        EXPECT_FALSE(ini->SectionExists("Missing"));
        EXPECT_TRUE(ini->SectionExists("full"));
        EXPECT_TRUE(ini->ValueExists("Full", "BLANK"));
        EXPECT_FALSE(ini->ValueExists("Full", "other"));
        // An empty value is returned as empty, not as the default.
        EXPECT_EQ(ini->ReadString("Full", "blank", "default"), QString(""));
    }
}

TEST_F(IniFileTest, CyrillicRoundTripIsUtf16WithBomAndCrLf)
{
    const QString path = Path("ru.ini");
    {
        TIniFileW ini(path);
        ini.WriteString(QString::fromUtf8("Русский"), QString::fromUtf8("Ключ"), QString::fromUtf8("Значение ё"));
        ini.WriteString(QString::fromUtf8("Русский"), "Second", "2");
    }
    // The expected bytes are the FF FE mark followed by the text in UTF-16LE, with CRLF endings
    // although the writes gave no line ends.
    const QByteArray expected =
        "\xFF\xFE" + EncodeUtf16LE(QString::fromUtf8("[Русский]\r\nКлюч=Значение ё\r\nSecond=2\r\n"), false);
    EXPECT_EQ(ReadBytes(path), expected);

    TMemIniFile mem(path);
    // Section and key match across case in Cyrillic too, not only in ASCII.
    EXPECT_EQ(mem.ReadString(QString::fromUtf8("русский"), QString::fromUtf8("КЛЮЧ"), "?"),
              QString::fromUtf8("Значение ё"));
    const QString copy = Path("copy.ini");
    TMemIniFile saved(copy);
    // Moving the lines by GetStrings and SetStrings and saving to another file gives the same
    // bytes.
    saved.SetStrings(mem.GetStrings());
    saved.UpdateFile();
    EXPECT_EQ(ReadBytes(copy), expected);
}

TEST_F(IniFileTest, ReadsUtf8AndAnsiFilesAndWritesThemBackAsUtf16)
{
    const QString text = QString::fromUtf8("[Язык]\nИмя=Книга\n");
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"utf8", text.toUtf8()},
        {"utf8bom", "\xEF\xBB\xBF" + text.toUtf8()},
        {"cp1251", EncodeCP1251(text)},
        {"utf16be", QByteArray("\xFE\xFF") +
                        [&] {
                            QByteArray le = EncodeUtf16LE(text, false);
                            // Swapping each pair of bytes turns the little-endian text into
                            // big-endian.
                            for (qsizetype i = 0; i + 1 < le.size(); i += 2)
                                std::swap(le[i], le[i + 1]);
                            return le;
                        }()},
    };
    for (const auto& c : cases) {
        const QString path = Path(c.name);
        WriteBytes(path, c.bytes);
        TIniFileW ini(path);
        EXPECT_EQ(ini.ReadString(QString::fromUtf8("язык"), QString::fromUtf8("имя"), "?"), QString::fromUtf8("Книга"))
            << c.name;
        ini.WriteString("New", "k", "v");
        EXPECT_TRUE(ReadBytes(path).startsWith("\xFF\xFE")) << c.name;
        // The old text survives the conversion to UTF-16LE.
        EXPECT_EQ(ini.ReadString(QString::fromUtf8("Язык"), QString::fromUtf8("Имя"), "?"), QString::fromUtf8("Книга"))
            << c.name;
    }
}

TEST_F(IniFileTest, LongValuesAndListsAreNotCut)
{
    const QString path = Path("long.ini");
    TIniFileW ini(path);
    // 5000 letters plus Cyrillic, then 2000 keys in one WriteStrings call: neither value nor list
    // may be cut.
    const QString value = QString(5000, 'x') + QString::fromUtf8("конец");
    ini.WriteString("S", "long", value);
    EXPECT_EQ(ini.ReadString("S", "long", ""), value);
    QList<IniValue> many;
    for (int i = 0; i < 2000; ++i)
        many.append({"Many", QString("a_rather_long_key_name_%1").arg(i), QString::number(i)});
    ini.WriteStrings(many);
    const QStringList keys = ini.ReadSection("Many");
    ASSERT_EQ(keys.size(), 2000);
    EXPECT_EQ(keys.last(), QString("a_rather_long_key_name_1999"));
}

TEST_F(IniFileTest, BlankAndQuotedValuesReadBackAsWritten)
{
    const QString path = Path("quotes.ini");
    TIniFileW ini(path);
    const QStringList values = {" ", "  lead", "trail ", "\"quoted\"", "'single'", "say \"ОК\"", "\"", ""};
    for (int i = 0; i < values.size(); ++i)
        ini.WriteString("S", QString("k%1").arg(i), values[i]);
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(ini.ReadString("S", QString("k%1").arg(i), "?"), values[i]) << i;
}

TEST_F(IniFileTest, NamesThatWouldNotReadBackAndLineBreaksAreRefused)
{
    const QString path = Path("names.ini");
    TIniFileW ini(path);
    TMemIniFile mem;
    struct Case {
        QString section, key, value;
    } refused[] = {
        {"S", "k", "a\nb"},     {"S", "k", "a\rb"},  {"S\n", "k", "v"}, {"S", "k\r\n", "v"},
        {"Eng]lish", "k", "v"}, // the header would end at the first "]"
        {"English ", "k", "v"}, // blanks at the ends are trimmed by the parse
        {" English", "k", "v"}, {"Tab\t", "k", "v"}, {"S", "", "v"},    {"S", "a=b", "v"},
        {"S", ";k", "v"},       {"S", "[k]", "v"},   {"S", " k", "v"},  {"S", "k ", "v"},
    };
    for (const auto& c : refused) {
        const std::string what = (c.section + "|" + c.key + "|" + c.value).toStdString();
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniFileException) << what;
        // A batch with one bad entry is refused as a whole, as the check below that the file was
        // never made shows.
        EXPECT_THROW(ini.WriteStrings({{"Fine", "k", "v"}, {c.section, c.key, c.value}}), EIniFileException) << what;
        EXPECT_THROW(ini.AddMissingStrings({{c.section, c.key, c.value}}), EIniFileException) << what;
        EXPECT_THROW(mem.WriteString(c.section, c.key, c.value), EIniFileException) << what;
    }
    // No refused call, not even the good first entry of a WriteStrings batch, created the file.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(mem.ReadSections().isEmpty());

    // Odd names that do read back are taken.
    struct Good {
        QString section, key;
    } taken[] = {{"", "k"}, {"a=b", "k"}, {"[x", "k"}, {";c", "k"}, {"S", "Tree.Column[0]"}, {"S", "k]"}};
    for (const auto& g : taken) {
        ini.WriteString(g.section, g.key, "v");
        EXPECT_TRUE(IsIniSectionName(g.section) && IsIniKeyName(g.key));
        EXPECT_EQ(ini.ReadString(g.section, g.key, "?"), QString("v"))
            << g.section.toStdString() << g.key.toStdString();
        mem.WriteString(g.section, g.key, "v");
        EXPECT_EQ(mem.ReadString(g.section, g.key, "?"), QString("v"))
            << g.section.toStdString() << g.key.toStdString();
    }
}

TEST_F(IniFileTest, AFileInNoClearEncodingIsReadButNeverWrittenBack)
{
    // UTF-8 without BOM that lost a byte in the middle of a letter: read as
    // UTF-8, but a write would make the damage permanent.
    QByteArray damaged = QString::fromUtf8("[Русский]\nКнига=Текст\nГде=Здесь\n").toUtf8();
    // Dropping this one byte leaves text that is neither valid UTF-8 nor marked, so its encoding
    // is unclear.
    damaged.remove(damaged.indexOf("\xD0\x9A"), 1);
    const QString path = Path("damaged.ini");
    WriteBytes(path, damaged);
    TIniFileW ini(path);
    // The damaged line does not stop other lines being read.
    EXPECT_EQ(ini.ReadString(QString::fromUtf8("Русский"), QString::fromUtf8("Где"), "?"), QString::fromUtf8("Здесь"));
    // Every change to the file is refused with IniEncodingError, and the bytes stay as they were.
    EXPECT_THROW(ini.WriteString("S", "k", "v"), IniEncodingError);
    EXPECT_THROW(ini.AddMissingStrings({{"S", "k", "v"}}), IniEncodingError);
    EXPECT_THROW(ini.EraseSection(QString::fromUtf8("Русский")), IniEncodingError);
    // A write that changes nothing needs no refusal.
    EXPECT_NO_THROW(
        ini.WriteString(QString::fromUtf8("Русский"), QString::fromUtf8("Где"), QString::fromUtf8("Здесь")));
    TMemIniFile mem(path);
    mem.WriteString("S", "k", "v");
    // The memory class keeps its change in memory but refuses to save it, leaving the damaged
    // bytes on disk.
    EXPECT_THROW(mem.UpdateFile(), IniEncodingError);
    EXPECT_EQ(ReadBytes(path), damaged);

    // The same text whole is written as usual.
    WriteBytes(path, QString::fromUtf8("[Русский]\nКнига=Текст\n").toUtf8());
    // The file was replaced with whole UTF-8, and the same object now writes it and converts it to
    // UTF-16LE.
    ini.WriteString("S", "k", "v");
    EXPECT_TRUE(ReadBytes(path).startsWith("\xFF\xFE"));
}

TEST_F(IniFileTest, AFileThatCannotBeWrittenRaisesAndReadsNeverFail)
{
    // The parent folder does not exist, so no write can succeed.
    const QString path = Path("no-such-folder/x.ini");
    TIniFileW ini(path);
    // Reads of a file that cannot be opened give the defaults and no sections, without raising.
    EXPECT_EQ(ini.ReadString("S", "k", "default"), QString("default"));
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    try {
        ini.WriteString("S", "k", "v");
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + path);
    }
    EXPECT_THROW(ini.EraseSection("S"), EIniFileException);
    // Deleting a key that is not there raises nothing, while EraseSection raises.
    EXPECT_NO_THROW(ini.DeleteKey("S", "k"));
    TMemIniFile mem(path);
    mem.WriteString("S", "k", "v");
    EXPECT_THROW(mem.UpdateFile(), EIniFileException);
    TMemIniFile unnamed;
    // A memory file with no file name cannot be saved.
    EXPECT_THROW(unnamed.UpdateFile(), EIniFileException);

    // The superuser ignores permission bits, so the read-only check is skipped then.
    if (geteuid() != 0) { // root may write anything
        const QString readOnly = Path("ro.ini");
        WriteBytes(readOnly, "[S]\nk=v\n");
        QFile::setPermissions(readOnly, QFile::ReadOwner);
        TIniFileW ro(readOnly);
        EXPECT_THROW(ro.WriteString("S", "k", "w"), EIniFileException);
        // The refused write leaves the old value readable.
        EXPECT_EQ(ro.ReadString("S", "k", "?"), QString("v"));
    }
}

TEST_F(IniFileTest, RewritesKeepTheFilesModeAndLinks)
{
    // A settings file the user made private stays private, and a link to a
    // shared file still points at it after a write.
    const QString target = Path("real.ini");
    WriteBytes(target, "[S]\nk=v\n");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    const QString link = Path("link.ini");
    ASSERT_TRUE(QFile::link(target, link));

    // One write goes through the link and one straight to the target, by both classes.
    TIniFileW(link).WriteString("S", "k", "w");
    TMemIniFile mem(target);
    mem.WriteString("S", "m", "x");
    mem.UpdateFile();

    // After both writes the link is still a link, the target keeps mode 0600 and holds both
    // values, and the folder holds only the two names and the lock file named after the target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    TIniFileW check(target);
    EXPECT_EQ(check.ReadString("S", "k", "?"), QString("w"));
    EXPECT_EQ(check.ReadString("S", "m", "?"), QString("x"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
              QStringList({"link.ini", "real.ini", "real.ini.lock"}));
}

TEST_F(IniFileTest, ReadsSeeChangesMadeBehindTheirBack)
{
    // Another program rewrites the file in place with a text of the same
    // size: the kept parse must not hide the change.
    const QString path = Path("changing.ini");
    TIniFileW ini(path);
    // Each pass writes a one-digit value, so the text keeps its size and ReadWrite does not
    // truncate; the next read must still return the new digit.
    for (int i = 0; i < 20; ++i) {
        const QByteArray value = QByteArray::number(i % 10);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.write("[S]\nk=" + value + "\n");
        }
        EXPECT_EQ(ini.ReadString("S", "k", "?"), QString(value));
    }
    QFile::remove(path);
    // Once the file is removed, reads give the default again.
    EXPECT_EQ(ini.ReadString("S", "k", "?"), QString("?"));
}

TEST_F(IniFileTest, WritersInSeveralProcessesAndThreadsLoseNoKey)
{
    QTemporaryDir ram(RamFolderTemplate());
    ASSERT_TRUE(ram.isValid());
    const QString path = ram.filePath("shared.ini");
    // The file and its Start key exist before any writer begins.
    TIniFileW(path).WriteString("Start", "k", "v");
    constexpr int perWriter = 1000;
    // Each writer opens its own object on the shared path.
    auto writeKeys = [&](const QString& prefix, int count) {
        TIniFileW ini(path);
        for (int i = 0; i < count; ++i)
            ini.WriteString(i % 2 ? "Odd" : "Even", prefix + QString::number(i), QString::number(i));
    };
    std::vector<pid_t> children;
    for (const char* prefix : {"p1_", "p2_"}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child writes its keys and reports any exception through its exit code; _exit ends it
        // without running the parent's exit handlers or destructors.
        if (pid == 0) {
            int rc = 0;
            try {
                writeKeys(prefix, perWriter);
            } catch (...) {
                rc = 1;
            }
            _exit(rc);
        }
        children.push_back(pid);
    }
    // Two threads of this process write at the same time as the two children.
    std::thread t1([&] { writeKeys("t1_", 200); });
    std::thread t2([&] { writeKeys("t2_", 200); });
    t1.join();
    t2.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    TIniFileW ini(path);
    const QStringList even = ini.ReadSection("Even"), odd = ini.ReadSection("Odd");
    // 2 × 1000 from the processes plus 2 × 200 from the threads gives 2400 keys in Even and Odd;
    // Start is counted apart.
    EXPECT_EQ(even.size() + odd.size(), 2 * perWriter + 2 * 200);
    // Each child's keys are checked one by one for the value written, so a lost or overwritten key
    // fails.
    for (const char* prefix : {"p1_", "p2_"})
        for (int i = 0; i < perWriter; ++i)
            ASSERT_EQ(ini.ReadInteger(i % 2 ? "Odd" : "Even", prefix + QString::number(i), -1), i) << prefix << i;
    EXPECT_EQ(ini.ReadString("Start", "k", ""), QString("v"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(ram.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"shared.ini", "shared.ini.lock"}));
}
