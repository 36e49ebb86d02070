// The ".zls" format: the exact bytes other workstations read, and how each
// kind of line of a file is taken apart.

#include "common/CatalogueTestUtils.h"
#include "main/bucketlists/BucketListFile.h"
#include "shared/base/Exceptions.h"
#include "shared/base/TextCodecs.h"

#include <gtest/gtest.h>

// The bytes are compared as hex, so a failure shows exactly which bytes differ.
TEST(BucketListFileTest, WritesUtf16LittleEndianWithBomAndCrLf)
{
    // The second record has an empty author and title. Its fields keep their separators anyway.
    const QByteArray bytes =
        BucketListBytes({{"{A1}", QString::fromUtf8("Пушкин"), QString::fromUtf8("Дубровский")}, {"{B2}", "", ""}});
    const QByteArray expected =
        QByteArray::fromHex("fffe"
                            "7b00410031007d00"                                         // {A1}
                            "3b002a003b002a003b002a003b00"                             // separator
                            "1f04430448043a0438043d04"                                 // Пушкин
                            "3b002a003b002a003b002a003b00"                             // separator
                            "14044304310440043e04320441043a0438043904"                 // Дубровский
                            "0d000a00"                                                 // CR LF
                            "7b00420032007d00"                                         // {B2}
                            "3b002a003b002a003b002a003b003b002a003b002a003b002a003b00" // two separators
                            "0d000a00");
    EXPECT_EQ(bytes.toHex(), expected.toHex());
    // Reading back gives one line per record, without CR LF and with the BOM dropped.
    EXPECT_EQ(BucketListFileLines(bytes),
              QStringList({QString::fromUtf8("{A1};*;*;*;Пушкин;*;*;*;Дубровский"), "{B2};*;*;*;;*;*;*;"}));
}

TEST(BucketListFileTest, ReadsFilesWithoutBomAsAnsiOrUtf8)
{
    const QString line = QString::fromUtf8("{A1};*;*;*;Гоголь;*;*;*;Нос");
    // Text without a BOM is read as CP1251. The CR LF splits the lines, and a last line with no
    // line ending still counts.
    EXPECT_EQ(BucketListFileLines(EncodeCP1251(line + "\r\n" + line)), QStringList({line, line}));
    // UTF-8 with a plain LF is read too, and the final newline adds no empty line.
    EXPECT_EQ(BucketListFileLines(line.toUtf8() + "\n"), QStringList({line}));
    // Empty input yields no lines at all.
    EXPECT_EQ(BucketListFileLines(QByteArray()), QStringList());
    // An empty line inside the file stays a line, and is refused on its own.
    EXPECT_EQ(BucketListFileLines("a\r\n\r\nb\r\n"), QStringList({"a", "", "b"}));
}

TEST(BucketListFileTest, LinesNeedExactlyThreeFieldsAndAGuid)
{
    struct Case {
        const char* line;
        bool valid;
        BucketListLine fields;
    } cases[] = {
        {"{G};*;*;*;Author;*;*;*;Title", true, {"{G}", "Author", "Title"}},
        {"{G};*;*;*;Author;*;*;*;", true, {"{G}", "Author", ""}},
        {"{G};*;*;*;;*;*;*;", true, {"{G}", "", ""}},
        {"{g};*;*;*;\"A\";*;*;*;'; DROP TABLE BOOKS; --", true, {"{g}", "\"A\"", "'; DROP TABLE BOOKS; --"}},
        {"", false, {}},
        {"junk", false, {}},
        {"{G};*;*;*;Author", false, {}},
        {"{G};*;*;*;A;*;*;*;T;*;*;*;more", false, {}},
        {";*;*;*;Author;*;*;*;Title", false, {}},
        {"{G};*;*;*;A;*;*;*;T", true, {"{G}", "A", "T"}},
        {"{G};*;*;*;A;*;*;*;T;*;*;* ", true, {"{G}", "A", "T;*;*;* "}},
        {"{G};X;X;X;A;X;X;X;T", false, {}},
    };
    // Traced: only a complete ";*;*;*;" splits fields. "T;*;*;* " lacks a final ";", so it stays
    // whole as the title, while a complete fourth separator is refused. Quotes and SQL-like text
    // are kept as they are.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.valid) {
            EXPECT_EQ(ParseBucketListLine(c.line, "bad"), c.fields);
        } else {
            try {
                // Every invalid line must throw EExtraInfoException. Returning normally counts as
                // a failure.
                ParseBucketListLine(c.line, "bad");
                ADD_FAILURE() << "accepted";
            } catch (const EExtraInfoException& e) {
                // The context names the loading action, and the text is the one passed in.
                EXPECT_EQ(e.Context(), "ActionZLSToCartExecute");
                EXPECT_EQ(ExceptionText(e), "bad");
            }
        }
    }
}
