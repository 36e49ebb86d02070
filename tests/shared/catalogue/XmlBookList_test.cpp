// The XML book list: writing, reading back, the encodings other libraries
// send, and the paths a list may name.

#include "shared/base/Exceptions.h"
#include "shared/base/TextCodecs.h"
#include "shared/catalogue/XmlBookList.h"
#include "shared/lang/LocalizedTexts.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace
{

// No language file: the lists' refusals use their built-in texts.
const LocalizedTexts ListTexts;

QByteArray ReadAll(const QString& fileName)
{
    QFile f(fileName);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void WriteAll(const QString& fileName, const QByteArray& bytes)
{
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const QString Cyr = QString::fromUtf8("Толстой Лев Николаевич");

QByteArray Utf16BE(const QString& text, bool withBom)
{
    QByteArray bytes = EncodeUtf16LE(text, withBom);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

} // namespace

TEST(XmlBookList, RoundTripKeepsEveryFieldAndTheOrder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("list.xml");

    TXMLVelmora_importType list = NewVelmora_import();
    EXPECT_EQ(list.Count(), 0);
    TXMLBookType b1 = list.Add();
    b1.SetPath("BOOK_001");
    b1.SetAuthor(Cyr);
    b1.SetTitle(QString::fromUtf8("Война и мир <том 1> & \"2\""));
    b1.SetSubject("Novel");
    b1.SetPublisher("P");
    b1.SetPublish_date("1869");
    b1.SetPublish_place(QString::fromUtf8("Москва"));
    b1.SetUdk("821.161.1");
    b1.SetBbk("84(2Рос=Рус)1");
    b1.SetIsbn("978-5");
    b1.SetIssn("1234-5678");
    b1.SetPage_num("1225");
    b1.SetAnnotation("Line one\r\nLine two\n\tindented  ");
    b1.SetAnnouncer("Reader");
    b1.SetGuid("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    TXMLBookType b3 = list.Add();
    b3.SetPath("BOOK_003");
    b3.SetTitle("Third");
    // Inserting keeps list order: the new book lands between the two.
    list.Insert(1).SetPath("BOOK_002");
    SaveXmlBookList(list.OwnerDocument(), file);

    const QByteArray bytes = ReadAll(file);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<velmora_import>\n  <book"));
    EXPECT_TRUE(bytes.contains(Cyr.toUtf8())); // UTF-8, not character references

    TXMLVelmora_importType read = GetVelmora_import(LoadXmlBookList(ListTexts, file));
    ASSERT_EQ(read.Count(), 3);
    EXPECT_EQ(read.Book(0).Path(), "BOOK_001");
    EXPECT_EQ(read.Book(1).Path(), "BOOK_002");
    EXPECT_EQ(read.Book(2).Path(), "BOOK_003");
    const TXMLBookType r1 = read.Book(0);
    EXPECT_EQ(r1.Author(), b1.Author());
    EXPECT_EQ(r1.Title(), b1.Title());
    EXPECT_EQ(r1.Subject(), "Novel");
    EXPECT_EQ(r1.Publisher(), "P");
    EXPECT_EQ(r1.Publish_date(), "1869");
    EXPECT_EQ(r1.Publish_place(), b1.Publish_place());
    EXPECT_EQ(r1.Udk(), "821.161.1");
    EXPECT_EQ(r1.Bbk(), b1.Bbk());
    EXPECT_EQ(r1.Isbn(), "978-5");
    EXPECT_EQ(r1.Issn(), "1234-5678");
    EXPECT_EQ(r1.Page_num(), "1225");
    EXPECT_EQ(r1.Annotation(), "Line one\r\nLine two\n\tindented  "); // CR survives as a reference
    EXPECT_EQ(r1.Announcer(), "Reader");
    EXPECT_EQ(r1.Guid(), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    EXPECT_THROW(read.Book(3), ZelvorError);
    EXPECT_THROW(read.Insert(5), ZelvorError);
}

TEST(XmlBookList, MissingAndExtraChildrenAndBlankValues)
{
    const QByteArray xml = "<?xml version=\"1.0\"?>\n"
                           "<velmora_import>\n"
                           "  <book path=\"1\"><title>T</title><id>12</id><basepath>/lib/</basepath>\n"
                           "    <total_size_kb>100</total_size_kb><author>A</author></book>\n"
                           "  <book><title>Only title</title></book>\n"
                           "  <note>not a book</note>\n"
                           "</velmora_import>\n";
    TXMLVelmora_importType list = GetVelmora_import(ParseXmlBookList(ListTexts, xml));
    ASSERT_EQ(list.Count(), 2); // the foreign element is no item
    EXPECT_EQ(list.Book(0).Author(), "A");
    EXPECT_EQ(list.Book(0).ChildText("total_size_kb"), "100");
    EXPECT_EQ(list.Book(1).Path(), "");
    EXPECT_EQ(list.Book(1).Author(), "");
    EXPECT_FALSE(list.Book(1).HasChild("author"));
    EXPECT_EQ(list.Book(1).Guid(), "");

    // A value of blanks only survives a round trip; setting a child again
    // replaces its text instead of adding a second child.
    TXMLBookType b = list.Book(1);
    b.SetAuthor(" ");
    b.SetTitle("New");
    TXMLVelmora_importType again =
        GetVelmora_import(ParseXmlBookList(ListTexts, XmlBookListBytes(list.OwnerDocument())));
    EXPECT_EQ(again.Book(1).Author(), " ");
    EXPECT_EQ(again.Book(1).Title(), "New");
    EXPECT_EQ(again.Book(1).Element().elementsByTagName("title").count(), 1);

    EXPECT_EQ(GetVelmora_import(ParseXmlBookList(ListTexts, "<velmora_import/>")).Count(), 0);
    EXPECT_THROW(GetVelmora_import(ParseXmlBookList(ListTexts, "<other/>")), ZelvorError);
    EXPECT_THROW(ParseXmlBookList(ListTexts, "<velmora_import><book></velmora_import>", "x.xml"), ZelvorError);
}

TEST(XmlBookList, ForbiddenCharactersAreNotWritten)
{
    TXMLVelmora_importType list = NewVelmora_import();
    TXMLBookType b = list.Add();
    const QString bad = QString("a") + QChar(0x01) + "b" + QChar(0x1F) + "c" + QChar(0xFFFE) + QChar(0xD800) + "d" +
                        QString::fromUcs4(U"\U0001F600");
    b.SetTitle(bad);
    b.SetPath(QString("x") + QChar(0x0B));
    const QByteArray bytes = XmlBookListBytes(list.OwnerDocument());
    TXMLVelmora_importType read = GetVelmora_import(ParseXmlBookList(ListTexts, bytes)); // would throw on a raw 0x01
    EXPECT_EQ(read.Book(0).Title(), QString("abcd") + QString::fromUcs4(U"\U0001F600"));
    EXPECT_EQ(read.Book(0).Path(), "x");
}

TEST(XmlBookList, ReadsUtf16AndWindows1251Lists)
{
    const QString body = QString::fromUtf8("<velmora_import><book path=\"BOOK_001\"><author>Жуковский</author>"
                                           "<title>Ёлка</title></book></velmora_import>");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QString decl16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
    const QString decl8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const QByteArray decl1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n";
    const Case cases[] = {
        {"utf-8 with bom", "\xEF\xBB\xBF" + body.toUtf8()},
        {"utf-8 without declaration", body.toUtf8()},
        {"utf-16le with bom", EncodeUtf16LE(decl16 + body, true)},
        {"utf-16le without bom", EncodeUtf16LE(decl16 + body, false)},
        {"windows-1251", decl1251 + EncodeCP1251(body)},
        {"cp1251 in single quotes", "<?xml version='1.0' encoding='CP1251'?>" + EncodeCP1251(body)},
        // The byte-order mark or the 16-bit "<" decides over a declaration
        // that names an encoding the list is not in.
        {"utf-16le with bom declared utf-8", EncodeUtf16LE(decl8 + body, true)},
        {"utf-16le without bom declared utf-8", EncodeUtf16LE(decl8 + body, false)},
        {"utf-16be with bom", Utf16BE(decl16 + body, true)},
        {"utf-16be without bom", Utf16BE(decl16 + body, false)},
        {"utf-8 declared utf-16", (decl16 + body).toUtf8()},
        {"utf-8 with bom declared utf-16", "\xEF\xBB\xBF" + (decl16 + body).toUtf8()},
        {"utf-8 with bom declared windows-1251", "\xEF\xBB\xBF" + decl1251 + body.toUtf8()},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath("l.xml");
        WriteAll(file, c.bytes);
        TXMLVelmora_importType list = GetVelmora_import(LoadXmlBookList(ListTexts, file));
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.Book(0).Author(), QString::fromUtf8("Жуковский"));
        EXPECT_EQ(list.Book(0).Title(), QString::fromUtf8("Ёлка"));
        EXPECT_EQ(list.Book(0).Path(), "BOOK_001");
        QStringList streamed;
        ReadXmlBookList(ListTexts, file,
                        [&](const TXMLBookType& book) { streamed << book.Author() << book.Title() << book.Path(); });
        EXPECT_EQ(streamed, QStringList({QString::fromUtf8("Жуковский"), QString::fromUtf8("Ёлка"), "BOOK_001"}));
    }
    EXPECT_THROW(LoadXmlBookList(ListTexts, dir.filePath("missing.xml")), ZelvorError);

    // Text broken in its encoding is refused, never read with replacement
    // marks into a catalogue.
    try {
        ParseXmlBookList(ListTexts, "<velmora_import><book><title>\xC0\xE1</title></book></velmora_import>",
                         "broken.xml");
        FAIL() << "a list of broken UTF-8 was read";
    } catch (const ZelvorError& e) {
        EXPECT_TRUE(e.Message().startsWith("broken.xml")) << e.Message().toStdString();
    }
}

TEST(XmlBookList, TheDeclarationNamesTheEncodingWritten)
{
    // A document built with another encoding's name, one read from a UTF-16
    // list, and one without a declaration (built directly on the DOM).
    QDomDocument named;
    named.appendChild(named.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"windows-1251\""));
    named.appendChild(named.createElement("velmora_import"));
    GetVelmora_import(named).Add().SetTitle(Cyr);
    const QDomDocument read = ParseXmlBookList(
        ListTexts, EncodeUtf16LE("<?xml version=\"1.0\" encoding=\"UTF-16\"?><velmora_import><book><title>" + Cyr +
                                     "</title></book></velmora_import>",
                                 true));
    QDomDocument bare;
    bare.appendChild(bare.createElement("velmora_import"));
    GetVelmora_import(bare).Add().SetTitle(Cyr);

    struct Case {
        XmlListEncoding encoding;
        QByteArray start;
    };
    const Case cases[] = {
        {XmlListEncoding::Utf8, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<velmora_import>"},
        {XmlListEncoding::Utf16LE,
         EncodeUtf16LE("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<velmora_import>", true)},
    };
    for (const QDomDocument& document : {named, read, bare}) {
        for (const Case& c : cases) {
            const QByteArray bytes = XmlBookListBytes(document, c.encoding);
            EXPECT_TRUE(bytes.startsWith(c.start)) << bytes.left(120).toHex().toStdString();
            const QString text = c.encoding == XmlListEncoding::Utf8 ? QString::fromUtf8(bytes)
                                                                     : DecodeText(bytes, TextEncoding::Utf16LE);
            EXPECT_EQ(text.count("<?xml"), 1);
            // Read back as written, also by a parser that goes by the
            // declaration.
            EXPECT_EQ(GetVelmora_import(ParseXmlBookList(ListTexts, bytes)).Book(0).Title(), Cyr);
            QDomDocument dom;
            ASSERT_TRUE(dom.setContent(bytes));
            EXPECT_EQ(GetVelmora_import(dom).Book(0).Title(), Cyr);
        }
    }
    // The document itself keeps its declaration.
    EXPECT_TRUE(named.toString().contains("windows-1251"));

    QTemporaryDir dir;
    SaveXmlBookList(bare, dir.filePath("u16.xml"), XmlListEncoding::Utf16LE);
    EXPECT_EQ(ReadAll(dir.filePath("u16.xml")), XmlBookListBytes(bare, XmlListEncoding::Utf16LE));
}

TEST(XmlBookList, BookFoldersAreBelowTheListFolder)
{
    // Which paths are refused is the playlist unit's table; here the folder
    // that a safe path gives.
    EXPECT_EQ(BookFolderOfListEntry("/tmp/x/list.xml", "sub\\BOOK_2"), "/tmp/x/sub/BOOK_2/");
    EXPECT_EQ(BookFolderOfListEntry("/tmp/x/list.xml", "7"), "/tmp/x/7/");
    EXPECT_THROW(BookFolderOfListEntry("/tmp/x/list.xml", "..\\7"), EExtraInfoException);
}

TEST(XmlBookList, ReadingKeepsWhatTheDomParserKept)
{
    // Comments and instructions between the elements, CDATA, character
    // references across a value, prefixed names without a declared
    // namespace, and blank text between the elements (dropped).
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- exported -->\n"
                           "<velmora_import>\n  <?note x?>\n"
                           "  <book path=\"1\" x:flag=\"y\"><title>a &amp; b&#xd;&#10;c</title>"
                           "<annotation><![CDATA[ <raw> ]]></annotation><author>  </author></book>\n"
                           "</velmora_import>\n";
    const QDomDocument document = ParseXmlBookList(ListTexts, xml);
    TXMLVelmora_importType list = GetVelmora_import(document);
    ASSERT_EQ(list.Count(), 1);
    const TXMLBookType book = list.Book(0);
    EXPECT_EQ(book.Title(), "a & b\r\nc");
    EXPECT_EQ(book.Annotation(), " <raw> ");
    EXPECT_EQ(book.Author(), "");
    EXPECT_EQ(book.Element().attribute("x:flag"), "y");
    EXPECT_TRUE(document.firstChild().isProcessingInstruction());
    // Written again: one declaration, in UTF-8.
    const QByteArray again = XmlBookListBytes(document);
    EXPECT_TRUE(again.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- exported -->"));
    EXPECT_EQ(again.count("<?xml "), 1);

    try {
        ParseXmlBookList(ListTexts, "<velmora_import>\n<book>\n</velmora_import>", "x.xml");
        FAIL() << "a broken list was read";
    } catch (const ZelvorError& e) {
        EXPECT_TRUE(ExceptionText(e).startsWith("x.xml (line 3, column ")) << ExceptionText(e).toStdString();
    }
}

// Where a list breaks is told in the chosen language.
TEST(XmlBookList, ABrokenListIsToldInTheChosenLanguage)
{
    LocalizedTexts russian;
    russian.Set(
        {{"XmlListParseErrorText", QString::fromUtf8("Список XML %s не читается (строка %d, столбец %d): %s")}});
    try {
        ParseXmlBookList(russian, "<velmora_import>\n<book>\n</velmora_import>", "x.xml");
        FAIL() << "a broken list was read";
    } catch (const ZelvorError& e) {
        EXPECT_TRUE(ExceptionText(e).startsWith(QString::fromUtf8("Список XML x.xml не читается (строка 3, столбец ")))
            << ExceptionText(e).toStdString();
    }
}

// Read book by book, a list never stands whole in memory: each book comes
// in a document that holds it alone, with what the DOM reading gives it.
TEST(XmlBookList, ReadBookByBookEachBookStandsAlone)
{
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<velmora_import>\n<!-- a -->"
                           "<book path=\"1\"><title>One</title><annotation><![CDATA[  ]]></annotation></book>\n"
                           "<other>x</other><book path=\"2\"><title>Two &amp; more</title></book>\n"
                           "<book path=\"3\"/></velmora_import>\n";
    QTemporaryDir dir;
    const QString file = dir.filePath("l.xml");
    WriteAll(file, xml);
    QStringList read;
    ReadXmlBookList(ListTexts, file, [&](const TXMLBookType& book) {
        const QDomElement root = book.Element().parentNode().toElement();
        EXPECT_EQ(root.tagName(), XmlBookListRootTag);
        EXPECT_EQ(root.childNodes().count(), 1) << book.Path().toStdString();
        read << book.Path() + ":" + book.Title() + ":" + book.Annotation();
    });
    EXPECT_EQ(read, QStringList({"1:One:  ", "2:Two & more:", "3::"}));

    // Another root: refused before any book.
    WriteAll(file, "<books><book path=\"1\"/></books>");
    int books = 0;
    EXPECT_THROW(ReadXmlBookList(ListTexts, file, [&](const TXMLBookType&) { ++books; }), ZelvorError);
    EXPECT_EQ(books, 0);
}

TEST(XmlBookList, ListsBeyondTheLimitsAreRefused)
{
    // 200,000 nested elements: refused at the limit, not parsed to the end.
    const int levels = 200000;
    QByteArray deep = "<velmora_import>";
    deep.reserve(levels * 7 + 40);
    for (int i = 0; i < levels; ++i)
        deep += "<b>";
    for (int i = 0; i < levels; ++i)
        deep += "</b>";
    deep += "</velmora_import>";
    EXPECT_THROW(ParseXmlBookList(ListTexts, deep, "deep.xml"), EExtraInfoException);
    try {
        ParseXmlBookList(ListTexts, deep, "deep.xml");
    } catch (const EExtraInfoException& e) {
        EXPECT_TRUE(e.GetExtraInfo().contains("deep.xml")) << e.GetExtraInfo().toStdString();
    }

    // Exactly at the depth limit a list still reads.
    QByteArray atLimit = "<velmora_import>";
    for (int i = 1; i < MaxXmlBookListDepth; ++i)
        atLimit += "<b>";
    for (int i = 1; i < MaxXmlBookListDepth; ++i)
        atLimit += "</b>";
    atLimit += "</velmora_import>";
    EXPECT_NO_THROW(ParseXmlBookList(ListTexts, atLimit));
    EXPECT_THROW(ParseXmlBookList(ListTexts, "<x>" + atLimit + "</x>"), EExtraInfoException);

    // Entities that expand a billion times are refused by the reader itself.
    QByteArray bomb = "<!DOCTYPE l [<!ENTITY e0 \"aaaaaaaaaa\">";
    for (int i = 1; i <= 9; ++i) {
        bomb += "<!ENTITY e" + QByteArray::number(i) + " \"";
        for (int k = 0; k < 10; ++k)
            bomb += "&e" + QByteArray::number(i - 1) + ";";
        bomb += "\">";
    }
    bomb += "]><velmora_import><book><title>&e9;</title></book></velmora_import>";
    EXPECT_THROW(ParseXmlBookList(ListTexts, bomb), ZelvorError);

    // A file one byte beyond the size limit is refused by its size (a sparse
    // file: nothing of it is read or written).
    QTemporaryDir dir;
    const QString large = dir.filePath("large.xml");
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<velmora_import>");
        ASSERT_TRUE(f.resize(MaxXmlBookListBytes + 1));
    }
    EXPECT_THROW(LoadXmlBookList(ListTexts, large), EExtraInfoException);
    EXPECT_THROW(ParseXmlBookList(ListTexts, QByteArray(MaxXmlBookListBytes + 1, ' ')), EExtraInfoException);
}

// A small list is read in room for what it holds: with the address space of
// the process limited to a few megabytes more than it uses, both ways of
// reading a list from a file still work.
TEST(XmlBookList, ASmallListIsReadInRoomForItsOwnSize)
{
    QTemporaryDir dir;
    const QString small = dir.filePath("small.xml");
    {
        QFile f(small);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<velmora_import><book><title>One</title>"
                "<author>A</author></book></velmora_import>\n");
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In the child only: what it uses now, and 16 MB more.
        unsigned long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t limit = rlim_t(pages) * rlim_t(pageSize) + (16 << 20);
        const rlimit room{limit, limit};
        int status = 2;
        if (pages > 0 && ::setrlimit(RLIMIT_AS, &room) == 0) {
            try {
                int books = 0;
                ReadXmlBookList(ListTexts, small, [&](const TXMLBookType&) { ++books; });
                const QDomDocument document = LoadXmlBookList(ListTexts, small);
                status = books == 1 && !document.documentElement().isNull() ? 0 : 3;
            } catch (...) {
                status = 1;
            }
        }
        ::_exit(status);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the reading child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no room to read, 2: no limit set, 3: not read";
}
