// The SQLite layer: opening, binds, Unicode comparison, introspection,
// transactions, connections by file and the template copies.

#include "common/DatabaseFixture.h"

#include "shared/base/Paths.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/db/SqlUnicode.h"
#include "shared/lang/LocalizedTexts.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{

QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}

void InsertBook(Database& db, const QString& title, const QString& author = {})
{
    db.Execute("INSERT INTO BOOKS (Title, Author) VALUES (?, ?)", {title, author.isNull() ? QVariant() : author});
}

} // namespace

// ---------------------------------------------------------------- opening

TEST_F(DatabaseFilesTest, MissingFileIsAnErrorAndIsNotCreated)
{
    // The file is absent on purpose: the constructor must refuse it and not create an empty
    // database in its place.
    const QString path = dir.path() + "/users.mdb";
    try {
        Database db(path);
        FAIL() << "opened a missing file";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.FileName(), path);
        EXPECT_TRUE(e.Message().contains(path));
        EXPECT_FALSE(e.SqliteMessage().isEmpty());
    }
    // This runs after the catch, so it also covers the failing open, which must leave nothing on
    // disk.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(DatabaseFilesTest, FileThatIsNoDatabaseFailsAtOpen)
{
    const QString path = dir.path() + "/books.mdb";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x')); // an old Jet file looks like this to SQLite
    f.close();
    // The 4096 'x' bytes are no valid SQLite header, so the constructor itself must reject the
    // file rather than leaving the failure to the first query.
    EXPECT_THROW(Database db(path), DatabaseError);
}

// The librarian reads the language file's text naming the file; SQLite's
// English text goes to the log only.
TEST_F(DatabaseFilesTest, ErrorsShowTheLanguageFileTextAndLogSqlitesText)
{
    LocalizedTexts texts;
    // The language file marks the file name with %s, while the expected texts below use %1 only so
    // that QString::arg can put the path in; so each case proves that UserText puts the path where
    // %s stood.
    texts.Set({{"Database.Messages.CantOpen", Utf8("Нет доступа к базе %s")},
               {"Database.Messages.Damaged", Utf8("Файл %s испорчен")},
               {"Database.Messages.ReadOnly", Utf8("Только чтение: %s")},
               {"Database.Messages.Error", Utf8("Сбой базы %s")}});
    const QString folderInPlace = dir.path() + "/folder.mdb"; // open fails as it would without read permission
    // A directory at the database path makes the open fail.
    ASSERT_TRUE(QDir().mkpath(folderInPlace));
    const QString garbage = dir.path() + "/garbage.mdb";
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    const QString books = NewDatabase("books.mdb");
    // Each case pairs a failing action with the file it names, the expected translated text and
    // the exact sentence SQLite reports for it.
    const struct {
        const char* what;
        std::function<void()> run;
        QString file;
        QString shown; // %1: the file
        QString sqlite;
    } cases[] = {
        {"a folder in place of the file", [&] { Database db(folderInPlace); }, folderInPlace,
         Utf8("Нет доступа к базе %1"), "unable to open database file"},
        {"no database", [&] { Database db(garbage); }, garbage, Utf8("Файл %1 испорчен"), "file is not a database"},
        {"a write on a read-only connection",
         [&] { Database(books, Database::OpenMode::ReadOnly).Execute("DELETE FROM BOOKS"); }, books,
         Utf8("Только чтение: %1"), "attempt to write a readonly database"},
        {"a statement that fails", [&] { Database(books).Execute("SELECT * FROM NoSuchTable"); }, books,
         Utf8("Сбой базы %1"), "no such table: NoSuchTable"},
    };
    for (const auto& c : cases) {
        try {
            c.run();
            // ADD_FAILURE rather than FAIL, so that one case that doesn't throw still lets the
            // remaining cases run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const DatabaseError& e) {
            // The program's texts word it for the librarian; the exception
            // itself carries the built-in sentence, and the log both.
            const QString shown = c.shown.arg(c.file);
            EXPECT_EQ(e.UserText(texts), shown) << c.what;
            // With an empty LocalizedTexts the built-in wording is used, and that is what the
            // exception itself reports.
            EXPECT_EQ(ExceptionText(e), e.UserText(LocalizedTexts())) << c.what;
            // The log line appends SQLite's sentence and the file in brackets; for the garbage
            // case that is the exception text followed by " [file is not a database
            // (<dir>/garbage.mdb)]".
            EXPECT_EQ(ExceptionLogText(e), ExceptionText(e) + " [" + c.sqlite + " (" + c.file + ")]") << c.what;
        }
    }
}

TEST_F(DatabaseFilesTest, PathsWithUriCharactersOpenTheirOwnFile)
{
    // %20, ? and # would be read as an escape, a query and a fragment if the path were taken as a
    // URI; each name must still open a file of exactly that name.
    for (const QString& name : {QString("a%20b.mdb"), QString("q?x=1#frag.mdb"), Utf8("Книги 100%.mdb")}) {
        const QString path = NewDatabase("books.mdb", name);
        {
            Database db(path);
            // The inner scope closes the first connection, so the second one reads what actually
            // reached the file.
            InsertBook(db, name);
        }
        Database again(path);
        EXPECT_EQ(again.QueryValue("SELECT Title FROM BOOKS").toString(), name);
        // Journal mode "delete" means no WAL side files are kept next to the database between
        // uses.
        EXPECT_EQ(again.QueryValue("PRAGMA journal_mode").toString(), QString("delete"));
    }
    // Nothing appeared under a decoded or truncated name.
    EXPECT_FALSE(QFile::exists(dir.path() + "/a b.mdb"));
    // "q" is what would be left of "q?x=1#frag.mdb" if everything after the ? were cut off as a
    // query string.
    EXPECT_FALSE(QFile::exists(dir.path() + "/q"));
}

// ---------------------------------------------------------------- binds and values

TEST_F(DatabaseFilesTest, DoubleQuotesNameColumnsNeverValues)
{
    Database db(NewDatabase("books.mdb"));
    InsertBook(db, "T");
    // A double-quoted name that matches a column reads that column.
    EXPECT_EQ(db.QueryValue("SELECT \"Title\" FROM BOOKS").toString(), QString("T"));
    // The old statements quoted values with double quotes; here such a text
    // is an identifier, so a value written that way fails instead of being
    // read as a column.
    EXPECT_THROW(db.Execute("INSERT INTO BOOKS (Title, Author) VALUES (\"Title\", \"x\")"), DatabaseError);
}

TEST_F(DatabaseFilesTest, BoundValuesComeBackUnchanged)
{
    Database db(NewDatabase("books.mdb"));
    const QString nasty = Utf8("O'Hara \"Жуков\"; DROP TABLE BOOKS; --");
    // The statement uses every SQLite parameter form: :name, @name, $name and ?N. Bind takes a
    // name with or without its prefix ("title" for :title, "@author" for @author) or a number.
    Statement ins(db, "INSERT INTO BOOKS (Title, Author, Annotation, Page_num, File_num, AddDate) "
                      "VALUES (:title, @author, $note, ?4, ?5, ?6)");
    // A null QString binds NULL, as IsNull("Author") confirms below, and both "0012" values are
    // bound as text, so their leading zeros must survive.
    ins.Bind("title", nasty).Bind("@author", QString()).Bind("note", QString("0012")).Bind(4, "0012");
    ins.Bind(5, 7).Bind(6, 45000.5);
    ins.Execute();
    // An unknown parameter name throws instead of giving index 0, so a misspelt Bind can't pass
    // unnoticed.
    EXPECT_THROW(ins.ParameterIndex("nosuch"), DatabaseError);

    Statement st(db, "SELECT * FROM BOOKS");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.GetText("title"), nasty); // names without regard to case
    // Memo and text columns keep digit strings as text.
    EXPECT_EQ(st.GetValue("Annotation"), QVariant(QString("0012")));
    EXPECT_EQ(st.GetValue("Page_num"), QVariant(QString("0012")));
    EXPECT_EQ(st.GetInt("File_num"), 7);
    EXPECT_DOUBLE_EQ(st.GetDouble("AddDate"), 45000.5);
    // NULL reads as the defaults the callers rely on.
    EXPECT_TRUE(st.IsNull("Author"));
    EXPECT_EQ(st.GetText("Author"), QString());
    // Total_size_KB and Total_length_SEC were never bound, so they are NULL and read as 0 and
    // false.
    EXPECT_EQ(st.GetInt("Total_size_KB"), 0);
    EXPECT_FALSE(st.GetBool("Total_length_SEC"));
    EXPECT_FALSE(st.GetValue("GUID").isValid());
    // An unknown column throws, just as an unknown parameter does.
    EXPECT_THROW(st.GetText("NoSuchColumn"), DatabaseError);
    EXPECT_FALSE(st.Step());
    // Still one row and the table still exists: the quotes, semicolons and DROP in the title were
    // stored as text and never run.
    EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM BOOKS").toInt(), 1);
}

TEST_F(DatabaseFilesTest, OneStatementPerText)
{
    Database db(NewDatabase("books.mdb"));
    // Execute rejects a text that holds two statements as a whole, so neither the DELETE nor the
    // DROP runs, and the table still resolves on the next line.
    EXPECT_THROW(db.Execute("DELETE FROM BOOKS; DROP TABLE BOOKS"), DatabaseError);
    EXPECT_FALSE(db.ResolveTableName("books").isEmpty());
    // A single statement with a trailing semicolon and whitespace is accepted.
    EXPECT_NO_THROW(db.Execute("DELETE FROM BOOKS;  \n"));
}

// ---------------------------------------------------------------- Unicode case

TEST_F(DatabaseFilesTest, CyrillicEqualityGroupingAndOrderIgnoreCase)
{
    Database db(NewDatabase("books.mdb"));
    for (const char* author : {"Жуков", "жуков", "ЖУКОВ", "Zhukov", "zhukov", "Ёлкин", "ёлкин", "Быков"})
        InsertBook(db, "t", Utf8(author));

    // "жУкОв" matches the three Cyrillic spellings of the name and not the Latin "Zhukov".
    EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM BOOKS WHERE Author = ? COLLATE NOCASE_U", {Utf8("жУкОв")}).toInt(),
              3);
    // Without the collation SQLite compares bytes (the built-in NOCASE folds ASCII only).
    EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM BOOKS WHERE Author = ? COLLATE NOCASE", {Utf8("жуков")}).toInt(), 1);

    Statement groups(db, "SELECT Author, COUNT(*) FROM BOOKS GROUP BY Author COLLATE NOCASE_U "
                         "ORDER BY Author COLLATE NOCASE_U");
    QList<QPair<QString, int>> got;
    // Which spelling of a group GetText(0) returns is not fixed, so each one is case-folded before
    // it is compared.
    while (groups.Step())
        got.append({groups.GetText(0).toCaseFolded(), groups.GetInt(1)});
    // The groups are in code-point order of the folded text: Latin z (U+007A) comes before the
    // Cyrillic block, and ё (U+0451) comes after ж (U+0436) because it lies past я, not where the
    // alphabet puts it.
    const QList<QPair<QString, int>> expected = {
        {"zhukov", 2}, {Utf8("быков"), 1}, {Utf8("жуков"), 3}, {Utf8("ёлкин"), 2}};
    EXPECT_EQ(got, expected);

    // Eight rows collapse to the same four groups under DISTINCT with the collation.
    EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM (SELECT DISTINCT Author COLLATE NOCASE_U FROM BOOKS)").toInt(), 4);
    // UFOLD is also callable from SQL and folds both Cyrillic and Latin letters in one pass.
    EXPECT_EQ(db.QueryValue("SELECT UFOLD(?)", {Utf8("ЁЛКА Tree")}).toString(), Utf8("ёлка tree"));
}

TEST_F(DatabaseFilesTest, LikeFoldsUnicodeCaseWithBothWildcards)
{
    Database db(NewDatabase("books.mdb"));
    struct Case {
        const char* text;
        const char* pattern;
        const char* escape; // nullptr: no ESCAPE clause
        int expected;
    };
    // % may match nothing ("" LIKE "%" gives 1), while _ needs exactly one character ("" LIKE "_"
    // and "миир" LIKE "м_р" give 0). "%a%a%a%" needs three a's, so "aa" fails only after every
    // split has been tried.
    const Case cases[] = {
        {"Жуков", "ж%", nullptr, 1},
        {"ЖУКОВ", "%ков", nullptr, 1},
        {"Война и мир", "%МИР%", nullptr, 1},
        {"Война и мир", "%война", nullptr, 0},
        {"мир", "М_Р", nullptr, 1},
        {"миир", "м_р", nullptr, 0},
        {"Ёлка", "ёл%", nullptr, 1},
        {"ABC", "abc", nullptr, 1},
        {"abc", "ab", nullptr, 0},
        {"", "%", nullptr, 1},
        {"", "_", nullptr, 0},
        {"mississippi", "%ISS%IPP%", nullptr, 1},
        {"aa", "%a%a%a%", nullptr, 0},
        {"aaa", "%a%a%a%", nullptr, 1},
        {"ab", "a%c", nullptr, 0},
        {"100%", "100!%", "!", 1},
        {"1000", "100!%", "!", 0},
        {"a_b", "%!_%", "!", 1},
        {"ab", "%!_%", "!", 0},
        {"ab", "ab!", "!", 0},                     // a dangling escape matches nothing
        {"Temp 5\xE2\x84\xAA", "%5k", nullptr, 1}, // the Kelvin sign folds to k
        {"\xD0\x96\xE2\x84\xAA", "%K%", nullptr, 1},
    };
    for (const Case& c : cases) {
        QVariant got;
        // Only the ESCAPE form binds a third value, the escape character.
        if (c.escape)
            got = db.QueryValue("SELECT ? LIKE ? ESCAPE ?", {Utf8(c.text), Utf8(c.pattern), Utf8(c.escape)});
        else
            got = db.QueryValue("SELECT ? LIKE ?", {Utf8(c.text), Utf8(c.pattern)});
        EXPECT_EQ(got.toInt(), c.expected) << c.text << " LIKE " << c.pattern;
    }
    // A NULL operand makes the LIKE result NULL, which reads back as an invalid QVariant rather
    // than 0.
    EXPECT_FALSE(db.QueryValue("SELECT NULL LIKE '%'").isValid());
    // An escape of more than one character is an error, not a mismatch.
    EXPECT_THROW(db.QueryValue("SELECT 'a' LIKE 'a' ESCAPE 'xy'"), DatabaseError);

    // Over a table, with the pattern bound once and the compiled form reused.
    for (const char* title : {"Мастер и Маргарита", "МАСТЕРСКАЯ", "Белая гвардия"})
        InsertBook(db, Utf8(title));
    // "Мастер и Маргарита" and "МАСТЕРСКАЯ" match whatever their case, so the count is 2 and NOT
    // LIKE leaves only "Белая гвардия".
    EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM BOOKS WHERE Title LIKE ?", {Utf8("%мастер%")}).toInt(), 2);
    EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM BOOKS WHERE Title NOT LIKE ?", {Utf8("%мастер%")}).toInt(), 1);
}

// A literal right after a % is looked for by the bytes of its spellings:
// every spelling that folds to it is found, also one of another length (the
// ohm sign for omega), and a byte it shares with other letters ('ќ' ends as
// 'М' does) finds nothing.
TEST_F(DatabaseFilesTest, LikeFindsEverySpellingOfALiteralAfterAWildcard)
{
    Database db(NewDatabase("books.mdb"));
    struct Case {
        const char* text;
        const char* pattern;
        int expected;
    };
    // "ммир" and "мимир" need the search to start again one character after a partial match that
    // failed at the first м; "ми" is too short for the whole literal.
    const Case cases[] = {
        {"МИРОВАЯ история", "%мир%", 1},
        {"Миргород", "%мИр%", 1},
        {"ммир", "%мир%", 1},
        {"мимир", "%мир%", 1},
        {"ми", "%мир%", 0},
        {"ќќ", "%М%", 0},
        {"ќ\xD0\x9C", "%м", 1},
        {"\xE2\x84\xA6", "%ω%", 1}, // the ohm sign
        {"\xCE\xA9", "%\xE2\x84\xA6%", 1},
        {"x\xD0\xD0\xBCy", "%м%", 1}, // after a malformed byte
        {"МЁР", "%м_р%", 1},
        {"Война и мир", "%и%мир", 1},
        {"Война и мир", "%и%мира", 0},
    };
    // All these cases use plain LIKE with no escape.
    for (const Case& c : cases)
        EXPECT_EQ(db.QueryValue("SELECT ? LIKE ?", {Utf8(c.text), Utf8(c.pattern)}).toInt(), c.expected)
            << c.text << " LIKE " << c.pattern;
}

// UFOLD folds well-formed text itself, without Qt: it must give what Qt's
// case folding gives for every character of the BMP, and fold the rest (other
// planes, malformed bytes) the general way.
TEST_F(DatabaseFilesTest, UfoldFoldsEveryCharacterAsQtDoes)
{
    Database db(NewDatabase("books.mdb"));
    QString all;
    // Every BMP code point from 1 to 0xFFFF goes into one string, except the surrogate range D800
    // to DFFF, which cannot stand alone in UTF-16; so a single call checks all of them.
    for (char32_t c = 1; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            all += QChar(c);
    EXPECT_EQ(db.QueryValue("SELECT UFOLD(?)", {all}).toString(), all.toCaseFolded());
    const QString mixed = Utf8("\xF0\x90\x90\x80 Ж \xF0\x9D\x90\x80");
    EXPECT_EQ(db.QueryValue("SELECT UFOLD(?)", {mixed}).toString(), mixed.toCaseFolded());
    // Binding a QByteArray and casting it to TEXT hands the raw bytes, a malformed one included,
    // to UFOLD; the expected value is what Qt folds after its own decoding has replaced the bad
    // byte.
    EXPECT_EQ(db.QueryValue("SELECT UFOLD(CAST(? AS TEXT))", {QByteArray("\xD0\x96\xFF")}).toString(),
              QString::fromUtf8("\xD0\x96\xFF").toCaseFolded());
}

TEST(SqlUnicode, DecodesLikeQtAndReplacesMalformedBytes)
{
    auto decode = [](const QByteArray& utf8) {
        // utf8.size() UTF-16 units are always enough, since no UTF-8 sequence yields more units
        // than it has bytes; a four-byte sequence gives two.
        QString out(utf8.size(), Qt::Uninitialized);
        char16_t* begin = reinterpret_cast<char16_t*>(out.data());
        // DecodeUtf8 returns the end of what it wrote, so the string is cut to that many units.
        out.truncate(DecodeUtf8(utf8.constData(), utf8.size(), begin) - begin);
        return out;
    };
    for (const char* valid : {"", "plain ASCII text longer than eight", "Мастер и Маргарита, 1967",
                              "mixed Ёж and € and \xF0\x9F\x93\x9A book", "\xEF\xBF\xBF\xC2\x80"})
        EXPECT_EQ(decode(valid), QString::fromUtf8(valid)) << valid;
    const QChar bad(0xFFFD);
    // Every case below replaces each byte of a rejected sequence with its own U+FFFD, not one per
    // sequence: the overlong form gives two, the encoded surrogate three, and the cut-off sequence
    // two.
    EXPECT_EQ(decode("a\xC0\xAF"
                     "b"),
              QString("a") + bad + bad + "b");                  // overlong
    EXPECT_EQ(decode("\xED\xA0\x80"), QString(3, bad));         // an encoded surrogate
    EXPECT_EQ(decode("ok\xE2\x82"), QString("ok") + bad + bad); // cut short at the end
    EXPECT_EQ(decode("\x80"
                     "x\xF5\x80\x80\x80"),
              bad + QString("x") + QString(4, bad)); // beyond U+10FFFF
}

// ---------------------------------------------------------------- schema

TEST_F(DatabaseFilesTest, ColumnKindsComeFromTheDeclaredTypes)
{
    Database books(NewDatabase("books.mdb"));
    Database import(NewDatabase("import.mdb"));
    struct Case {
        Database* db;
        const char* table;
        const char* column;
        ColumnKind kind;
        int size;
    };
    // The table names are given in either case, so Columns must find tables without regard to
    // case. Only Text columns carry a declared length (255, 50); every other kind reports size 0.
    const Case cases[] = {
        {&books, "books", "ID", ColumnKind::AutoNumber, 0},
        {&books, "BOOKS", "AddDate", ColumnKind::DateTime, 0},
        {&books, "BOOKS", "Title", ColumnKind::Text, 255},
        {&books, "BOOKS", "GUID", ColumnKind::Text, 50},
        {&books, "BOOKS", "Annotation", ColumnKind::Memo, 0},
        {&books, "BOOKS", "Total_length_SEC", ColumnKind::Integer, 0},
        {&import, "FtpServers", "PassiveMode", ColumnKind::Boolean, 0},
        {&import, "Queue", "FileList", ColumnKind::Memo, 0},
    };
    for (const Case& c : cases) {
        bool found = false;
        // Columns lists every column of the table, and the match on the name is exact.
        for (const ColumnInfo& info : c.db->Columns(c.table)) {
            if (info.Name == QLatin1String(c.column)) {
                found = true;
                EXPECT_EQ(info.Kind, c.kind) << c.column;
                EXPECT_EQ(info.Size, c.size) << c.column;
            }
        }
        EXPECT_TRUE(found) << c.column;
    }
    EXPECT_EQ(books.Tables(), QStringList{"BOOKS"}); // no sqlite_sequence
    // The tables come back in schema order, not sorted. The parentheses keep the comma inside the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(import.Tables(), (QStringList{"Queue", "Done", "FtpServers"}));
    // An unknown table throws rather than giving an empty list.
    EXPECT_THROW(books.Columns("Nothing"), DatabaseError);
    // Spaces inside the parentheses and lower case don't stop the declared type from being
    // recognised.
    EXPECT_EQ(ColumnKindOfDeclaredType("varchar ( 40 )"), ColumnKind::Text);
    EXPECT_EQ(ColumnKindOfDeclaredType("memo"), ColumnKind::Memo);
}

TEST_F(DatabaseFilesTest, IdsAreNeverReused)
{
    Database db(NewDatabase("books.mdb"));
    InsertBook(db, "a");
    InsertBook(db, "b");
    const qint64 last = db.LastInsertRowId();
    db.Execute("DELETE FROM BOOKS WHERE ID = ?", {last});
    InsertBook(db, "c");
    // With IDs 1 and 2, deleting 2 and inserting again gives 3; a plain rowid would hand out 2
    // again, which only AUTOINCREMENT prevents.
    EXPECT_EQ(db.LastInsertRowId(), last + 1); // the deleted book's folder name stays unused
}

TEST_F(DatabaseFilesTest, TemplatesAndWrittenFilesStayReadableByTheSqliteTool)
{
    const QString path = NewDatabase("statistics.mdb");
    {
        Database db(path);
        db.Execute("INSERT INTO Books (Title) VALUES (?)", {Utf8("Тихий Дон")});
        EXPECT_EQ(
            db.QueryValue("SELECT COUNT(*) FROM Books WHERE Title = ? COLLATE NOCASE_U", {Utf8("ТИХИЙ ДОН")}).toInt(),
            1);
    }
    QProcess tool;
    // The SQL and ".schema" go to the tool as separate arguments, and it runs them in order.
    tool.start("sqlite3", {path, "PRAGMA integrity_check; SELECT Title FROM Books;", ".schema"});
    // The tool gets at most ten seconds.
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    // integrity_check prints "ok" first, then the query prints the title written through the
    // program's own connection.
    EXPECT_TRUE(out.startsWith("ok\n" + Utf8("Тихий Дон") + "\n")) << out.toStdString();
    // The schema never names the program's collation, so a tool that lacks NOCASE_U can still read
    // and query every column.
    EXPECT_FALSE(out.contains("NOCASE_U"));
}

// ---------------------------------------------------------------- transactions

TEST_F(DatabaseFilesTest, TransactionRollsBackUnlessCommitted)
{
    Database db(NewDatabase("books.mdb"));
    {
        // With no Commit, leaving the scope rolls the transaction back and ends it, as the next
        // two checks show.
        Transaction t(db);
        InsertBook(db, "gone");
        EXPECT_TRUE(db.InTransaction());
    }
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM BOOKS").toInt(), 0);
    // Leaving the scope through an exception rolls back just the same.
    try {
        Transaction t(db);
        InsertBook(db, "gone too");
        throw ZelvorError("stop");
    } catch (const ZelvorError&) {
    }
    EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM BOOKS").toInt(), 0);
    {
        Transaction t(db);
        InsertBook(db, "kept");
        t.Commit();
    }
    EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM BOOKS").toInt(), 1);
}

// ---------------------------------------------------------------- connections by file

TEST_F(DatabaseFilesTest, ConnectionTypeByExtension)
{
    struct Case {
        const char* name;
        int kind; // 0 database, 1 workbook, -1 unknown
        const char* message;
    };
    // The extension is matched without regard to case and is taken from the file name only: in
    // "/x.mdb/books" the file has no extension, so the message ends with an empty one.
    const Case cases[] = {
        {"/x/books.mdb", 0, nullptr},
        {"/x/BOOKS.MDB", 0, nullptr},
        {"/x/report.XLSX", 1, nullptr},
        {"/x/report.xls", 1, nullptr},
        {"/x/books.txt", -1, "Unknown database type .txt"},
        {"/x.mdb/books", -1, "Unknown database type "},
    };
    for (const Case& c : cases) {
        if (c.kind < 0) {
            try {
                GetDatabaseFileKind(c.name);
                ADD_FAILURE() << c.name;
            } catch (const ZelvorError& e) {
                EXPECT_EQ(e.Message(), QString(c.message));
            }
        } else {
            EXPECT_EQ(int(GetDatabaseFileKind(c.name)), c.kind) << c.name;
        }
    }
    // A workbook is recognised by its kind but can't be opened as a database, and an unknown
    // extension fails in the same way.
    EXPECT_THROW(OpenADOConnection(dir.path() + "/stats.xlsx"), ZelvorError);
    EXPECT_THROW(OpenADOConnection(dir.path() + "/books.db"), ZelvorError);

    const QString upper = NewDatabase("books.mdb", "BOOKS.MDB");
    // The file name in upper case is still a database by its extension, and the bound query runs
    // on it.
    auto query = OpenADOQuery(upper, "SELECT COUNT(*) FROM BOOKS WHERE Title = ?", {"x"});
    ASSERT_TRUE(query->Query.has_value());
    ASSERT_TRUE(query->Query->Step());
    EXPECT_EQ(query->Query->GetInt(0), 0);
    // CloseADOQuery takes the pointer by reference and sets it to null.
    CloseADOQuery(query);
    EXPECT_EQ(query, nullptr);
    // With no SQL given, only the connection is opened and Query stays empty.
    EXPECT_FALSE(OpenADOQuery(upper)->Query.has_value());
}

TEST_F(DatabaseFilesTest, SettingsConnectionFollowsItsDatabase)
{
    const QString users = NewDatabase("users.mdb");
    const QString books = NewDatabase("books.mdb");
    SettingsConnection settings;
    // Asking for a connection before any database is set throws.
    EXPECT_THROW(settings.GetConnection(), DatabaseError);

    settings.SetDatabase(users);
    settings.ExecuteSQL("INSERT INTO Users (Code) VALUES (?)", {"R1"}); // runs at once
    EXPECT_EQ(settings.LastSQL(), QString("INSERT INTO Users (Code) VALUES (?)"));
    // The Recordset holds its rows itself, so they can still be read after the connection moves
    // on.
    const Recordset rs = settings.ExecuteSQL("SELECT Code, ID FROM Users");
    settings.SetDatabase(books);
    // The result outlives the switch of the connection.
    ASSERT_EQ(rs.RecordCount(), 1);
    EXPECT_EQ(rs.GetText(0, "code"), QString("R1"));
    // Switching the database drops the open connection; GetConnection then opens the new file.
    EXPECT_FALSE(settings.IsConnected());
    EXPECT_EQ(settings.GetConnection().FileName(), books);
    // The books database has no Users table, which proves the statement ran against the new file.
    EXPECT_THROW(settings.ExecuteSQL("SELECT * FROM Users"), DatabaseError);
}

// ---------------------------------------------------------------- templates

TEST_F(DatabaseFilesTest, TemplateCopiesNeverReplaceAFile)
{
    for (const char* name : {"books.mdb", "users.mdb", "statistics.mdb", "import.mdb"}) {
        // Each of the four templates must exist and copy into a database that has at least one
        // table.
        EXPECT_TRUE(QFile::exists(GetDatabaseTemplatePath(name))) << name;
        const QString path = NewDatabase(name);
        Database db(path);
        EXPECT_FALSE(db.Tables().isEmpty()) << name;
    }
    const QString existing = dir.path() + "/kept.mdb";
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("mine");
    f.close();
    // The existing file is not replaced, and its bytes are checked to be unchanged.
    EXPECT_THROW(CreateDatabaseFromTemplate("books.mdb", existing), ZelvorError);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("mine"));

    // An unknown template name throws, and so does a target folder that doesn't exist.
    EXPECT_THROW(CreateDatabaseFromTemplate("nothing.mdb", dir.path() + "/n.mdb"), ZelvorError);
    EXPECT_THROW(CreateDatabaseFromTemplate("books.mdb", dir.path() + "/no/folder/books.mdb"), ZelvorError);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".kept").size(), 0);
}

// The thread rule is checked where the connection is used, so a worker
// written later that borrows another thread's connection fails here rather
// than corrupting a file now and then. The test build keeps the assertions.
TEST_F(DatabaseFilesTest, AConnectionUsedByAnotherThreadStopsTheProgram)
{
    // The "threadsafe" style runs the death test in a fresh run of the test program, so the
    // threads started in this test don't affect the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString path = NewDatabase("books.mdb");
    // Each thread with its own connection is the rule, and passes.
    std::thread own([&] { EXPECT_EQ(Database(path).QueryValue("SELECT 1").toInt(), 1); });
    own.join();
    // The connection is opened on one thread and used on another; the text given is matched
    // against what the dying program writes to its error output.
    EXPECT_DEATH(
        {
            Database db(path);
            std::thread borrower([&] { db.QueryValue("SELECT 1"); });
            borrower.join();
        },
        "a connection used by a thread that did not open it");
}
