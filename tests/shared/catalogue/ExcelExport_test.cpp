// The .xlsx export read back from the zip: sheet, captions, typed cells, and
// that a refused or failed export leaves no workbook behind.

#include "common/LocaleGuard.h"
#include "common/WorkbookReader.h"
#include "shared/base/DateTimeUtils.h"
#include "shared/base/Exceptions.h"
#include "shared/base/LogUtils.h"
#include "shared/catalogue/ExcelExport.h"
#include "shared/db/Recordset.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>

namespace
{

// Tests ExportDataSetToExcel and ExportListToExcel by writing a workbook into a temporary folder
// and reading it back through Workbook, which gives the sheet names and a map from cell reference
// to type, value and number format. ReportTable supplies one row with a value of every column kind
// and a second row that is NULL except for a duration. Captions gives the header row, so data
// starts in row 2. The later tests reuse both to check durations, the decimal point under another
// C locale, line breaks, refused or failing exports and over-long texts.
Recordset ReportTable()
{
    // Six columns, in the same order as Captions, so passing fewer captions must be refused.
    Recordset set({"Title", "BookCount", "MbCount", "AddDate", "Length", "Issued"},
                  {ColumnKind::Text, ColumnKind::Integer, ColumnKind::Float, ColumnKind::DateTime, ColumnKind::DateTime,
                   ColumnKind::Boolean});
    // EncodeDate plus 0.5 adds half a day, which is noon. The 23:59:59 in E2 stays under one day,
    // yet it must still get the hours format.
    set.AppendRow({QString::fromUtf8("Война и мир\r\nтом 1"), qint64(42), 12.5, EncodeDate(2024, 3, 5) + 0.5,
                   EncodeTime(23, 59, 59, 0), true});
    // 25 hours of playing time; the other cells NULL.
    set.AppendRow({QVariant(), QVariant(), QVariant(), QVariant(), 25.0 / 24.0, QVariant()});
    return set;
}

// There is one caption per column. The first is non-ASCII, so the shared string has to keep its
// UTF-8 text.
const QStringList Captions{QString::fromUtf8("Название"), "Books", "MB", "Added", "Hours", "Issued"};

} // namespace

TEST(ExcelExport, WritesOneSheetWithCaptionsAndTypedCells)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("report.xlsx");
    // The file does not exist yet, so the last argument true only matters in the later tests.
    ExportDataSetToExcel(ReportTable(), Captions, file, QString::fromUtf8("Лист1"), true);

    const Workbook book(file);
    EXPECT_EQ(book.SheetNames(), QStringList{QString::fromUtf8("Лист1")});
    const QMap<QString, Cell> cells = book.Cells();
    const char* header[] = {"A1", "B1", "C1", "D1", "E1", "F1"};
    for (int i = 0; i < 6; ++i) {
        // Header cells are shared strings, type "s", whatever the column kind below them.
        EXPECT_EQ(cells.value(header[i]).Type, "s") << header[i];
        EXPECT_EQ(cells.value(header[i]).Value, Captions[i]) << header[i];
    }

    struct Case {
        const char* ref;
        QString type, value, format;
    };
    // An empty type is the workbook's default numeric cell, and an empty format is the general
    // one. Only the dates and durations carry a format.
    const Case cases[] = {
        {"A2", "s", QString::fromUtf8("Война и мир\r\nтом 1"), ""},
        {"B2", "", "42", ""},
        {"C2", "", "12.5", ""},
        // 2024-03-05 12:00 as Excel's serial day number.
        {"D2", "", "45356.5", "dd.mm.yyyy hh:mm:ss"},
        {"F2", "b", "1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        ASSERT_TRUE(cells.contains(c.ref));
        EXPECT_EQ(cells.value(c.ref).Type, c.type);
        EXPECT_EQ(cells.value(c.ref).Value, c.value);
        EXPECT_EQ(cells.value(c.ref).Format, c.format);
    }
    // NULL cells are left empty.
    for (const char* ref : {"A3", "B3", "C3", "D3", "F3"})
        EXPECT_FALSE(cells.contains(ref)) << ref;
}

TEST(ExcelExport, DurationsOfADayAndMoreCountHoursPastTwentyFour)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("report.xlsx");
    // E2 holds 23:59:59, under a day, and E3 holds 25/24 ≈ 1.0417 days. Both take the same format.
    ExportDataSetToExcel(ReportTable(), Captions, file, "Sheet", true);
    const QMap<QString, Cell> cells = Workbook(file).Cells();
    // A time-of-day format would show 25 hours as 1:00:00.
    for (const char* ref : {"E2", "E3"}) {
        SCOPED_TRACE(ref);
        EXPECT_EQ(cells.value(ref).Type, "");
        EXPECT_EQ(cells.value(ref).Format, "[h]:mm:ss");
    }
    // Compare E3 as a double, because the text form of 25/24 depends on how many digits the writer
    // prints.
    EXPECT_DOUBLE_EQ(cells.value("E3").Value.toDouble(), 25.0 / 24.0);
}

TEST(ExcelExport, NumbersKeepTheirPointUnderARussianLocale)
{
    // The guard switches the C locale to Russian, whose decimal point is ",". The test is skipped
    // where that locale is not installed.
    const LocaleGuard russian("ru_RU.UTF-8");
    if (!russian.Ok())
        GTEST_SKIP() << "no ru_RU.UTF-8 locale";
    QTemporaryDir dir;
    const QString file = dir.filePath("report.xlsx");
    ExportDataSetToExcel(ReportTable(), Captions, file, "", true);
    const QMap<QString, Cell> cells = Workbook(file).Cells();
    // A writer that formats through the C locale would give "12,5" here, and Excel would not read
    // it as a number.
    EXPECT_EQ(cells.value("C2").Value, "12.5");
    EXPECT_EQ(cells.value("D2").Value, "45356.5");
    EXPECT_DOUBLE_EQ(cells.value("E3").Value.toDouble(), 25.0 / 24.0);
    // The program's own locale is untouched.
    EXPECT_EQ(std::localeconv()->decimal_point, std::string(","));
}

TEST(ExcelExport, ListExportJoinsLineBreaksTheDataSetExportKeepsThem)
{
    QTemporaryDir dir;
    // A Memo column, so the text takes the multi-line path.
    Recordset set({"Title"}, {ColumnKind::Memo});
    // Between a and b the text holds a lone \r, a \r\n and a lone \n, and between b and c one
    // \r\n.
    set.AppendRow({QString("a\r\r\n\nb\r\nc")});
    ExportListToExcel(set, {"T"}, dir.filePath("list.xlsx"), "", true);
    ExportDataSetToExcel(set, {"T"}, dir.filePath("set.xlsx"), "", true);

    const Workbook list(dir.filePath("list.xlsx"));
    // An empty sheet name gives the same default name as in the first test.
    EXPECT_EQ(list.SheetNames(), QStringList{QString::fromUtf8("Лист1")});
    // The list export turns the run between a and b into two \n and the \r\n into one. The
    // data-set export below keeps the bytes unchanged.
    EXPECT_EQ(list.Cells().value("A2").Value, "a\n\nb\nc");
    EXPECT_EQ(Workbook(dir.filePath("set.xlsx")).Cells().value("A2").Value, "a\r\r\n\nb\r\nc");
}

TEST(ExcelExport, RefusedOrFailedExportLeavesNoWorkbookAndKeepsAnOldOne)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("report.xlsx");
    try {
        // Five captions for six columns are refused before anything is written.
        ExportDataSetToExcel(ReportTable(), Captions.mid(0, 5), file, "", true);
        FAIL() << "no error";
    } catch (const ZelvorError& e) {
        EXPECT_EQ(e.Message(), "Invalid columns count");
    }
    // A sheet name Excel refuses fails inside the writer.
    EXPECT_THROW(ExportDataSetToExcel(ReportTable(), Captions, file, "a[b]", true), ZelvorError);
    // Hidden also lists dot-files, so a temporary workbook left behind would show here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});

    // An old workbook stays whole when the new one fails, and is not replaced
    // unless asked.
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // Replacement is allowed here, but the writer fails on the sheet name, so the old bytes must
    // survive.
    EXPECT_THROW(ExportDataSetToExcel(ReportTable(), Captions, file, "a[b]", true), ZelvorError);
    // With the last argument false, the existing file makes even a valid export throw.
    EXPECT_THROW(ExportDataSetToExcel(ReportTable(), Captions, file, "", false), ZelvorError);
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.xlsx"});

    // With a valid name and replacement allowed, the old file is replaced by a real workbook.
    ExportDataSetToExcel(ReportTable(), Captions, file, "", true);
    EXPECT_EQ(Workbook(file).SheetNames(), QStringList{QString::fromUtf8("Лист1")});
}

TEST(ExcelExport, ATextOverTheCellLimitIsCutLoggedAndTheRestExported)
{
    // A workbook cell holds 32,767 characters; one annotation above that
    // must not cost the librarian the whole export.
    QFile::remove(GetLogFilePath());
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    struct Case {
        QString text, kept;
    };
    // Case i lands in workbook row i + 2, after the header.
    const Case cases[] = {
        {QString(40000, u'a'), QString(32767, u'a')},
        // The limit falls inside a pair: the character goes whole.
        {QString(32766, u'b') + smile + u'c', QString(32766, u'b')},
        {QString(32767, u'd'), QString(32767, u'd')},
    };
    Recordset set({"Annotation", "BookCount"}, {ColumnKind::Memo, ColumnKind::Integer});
    for (const Case& c : cases)
        set.AppendRow({c.text, qint64(7)});
    // The short row after the long ones shows that the export goes on past a cut text.
    set.AppendRow({QString("short"), qint64(8)});

    QTemporaryDir dir;
    const QString file = dir.filePath("report.xlsx");
    // Over-long texts must not make the export throw.
    ASSERT_NO_THROW(ExportDataSetToExcel(set, {"Text", "Books"}, file, "", true));

    const QMap<QString, Cell> cells = Workbook(file).Cells();
    for (int i = 0; i < 3; ++i) {
        const QString row = QString::number(i + 2);
        SCOPED_TRACE(row.toStdString());
        EXPECT_EQ(cells.value("A" + row).Value, cases[i].kept);
        EXPECT_EQ(cells.value("B" + row).Value, "7");
    }
    EXPECT_EQ(cells.value("A5").Value, "short");
    EXPECT_EQ(cells.value("B5").Value, "8");

    QFile log(GetLogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Row 3 is 32766 + 2 + 1 = 32769 UTF-16 units. It is cut to 32766 because the pair cannot be
    // split. The third case, exactly at the limit, logs nothing. Columns count from 1, and rows
    // count the header.
    EXPECT_EQ(QString::fromUtf8(log.readAll()),
              "Excel export: the text of row 2, column 1 cut from 40000 to 32767 characters\n"
              "Excel export: the text of row 3, column 1 cut from 32769 to 32766 characters\n");
}
