// The .xlsx export read back from the zip: sheet, captions, typed cells, and
// that a refused or failed export leaves no workbook behind.

#include "shared/base/DateTimeUtils.h"
#include "shared/base/Exceptions.h"
#include "shared/catalogue/ExcelExport.h"
#include "shared/db/Recordset.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace
{

// The members of a zip file by name.
QMap<QString, QByteArray> ReadZip(const QString& path)
{
    QMap<QString, QByteArray> members;
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 16384) != ARCHIVE_OK) {
        archive_read_free(a);
        ADD_FAILURE() << "not a zip: " << path.toStdString();
        return members;
    }
    struct archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        QByteArray bytes;
        char buffer[8192];
        la_ssize_t n;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
        members.insert(QString::fromUtf8(archive_entry_pathname(entry)), bytes);
    }
    archive_read_free(a);
    return members;
}

// Shared strings keep control characters as "_xHHHH_".
QString UnescapeControls(QString text)
{
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QRegularExpressionMatch m;
    qsizetype from = 0;
    while ((m = escape.match(text, from)).hasMatch()) {
        text.replace(m.capturedStart(), m.capturedLength(), QChar(m.captured(1).toUShort(nullptr, 16)));
        from = m.capturedStart() + 1;
    }
    return text;
}

QDomDocument Xml(const QByteArray& bytes)
{
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(bytes));
    return doc;
}

struct Cell {
    QString Type;   // the t attribute: "s", "b" or empty for a number
    QString Value;  // the text for a string, else <v>
    QString Format; // the number format's code, empty for none
};

// The cells of the first sheet by reference ("A1"), strings and formats resolved.
class Workbook
{
public:
    explicit Workbook(const QString& path) : FZip(ReadZip(path))
    {
        const QDomNodeList strings = Xml(FZip.value("xl/sharedStrings.xml")).elementsByTagName("si");
        for (int i = 0; i < strings.size(); ++i)
            FStrings << UnescapeControls(strings.at(i).toElement().text());
        const QDomDocument styles = Xml(FZip.value("xl/styles.xml"));
        QMap<QString, QString> codes;
        const QDomNodeList numFmts = styles.elementsByTagName("numFmt");
        for (int i = 0; i < numFmts.size(); ++i)
            codes.insert(numFmts.at(i).toElement().attribute("numFmtId"),
                         numFmts.at(i).toElement().attribute("formatCode"));
        const QDomNodeList xfs = styles.elementsByTagName("cellXfs").at(0).toElement().elementsByTagName("xf");
        for (int i = 0; i < xfs.size(); ++i)
            FXfCodes << codes.value(xfs.at(i).toElement().attribute("numFmtId"));
    }

    QStringList SheetNames() const
    {
        QStringList names;
        const QDomNodeList sheets = Xml(FZip.value("xl/workbook.xml")).elementsByTagName("sheet");
        for (int i = 0; i < sheets.size(); ++i)
            names << sheets.at(i).toElement().attribute("name");
        return names;
    }

    QMap<QString, Cell> Cells() const
    {
        QMap<QString, Cell> cells;
        const QDomNodeList list = Xml(FZip.value("xl/worksheets/sheet1.xml")).elementsByTagName("c");
        for (int i = 0; i < list.size(); ++i) {
            const QDomElement c = list.at(i).toElement();
            Cell cell;
            cell.Type = c.attribute("t");
            cell.Value = c.firstChildElement("v").text();
            if (cell.Type == "s")
                cell.Value = FStrings.value(cell.Value.toInt());
            if (c.hasAttribute("s"))
                cell.Format = FXfCodes.value(c.attribute("s").toInt());
            cells.insert(c.attribute("r"), cell);
        }
        return cells;
    }

private:
    QMap<QString, QByteArray> FZip;
    QStringList FStrings;
    QStringList FXfCodes;
};

Recordset ReportTable()
{
    Recordset set({"Title", "BookCount", "MbCount", "AddDate", "Length", "Issued"},
                  {ColumnKind::Text, ColumnKind::Integer, ColumnKind::Float, ColumnKind::DateTime, ColumnKind::DateTime,
                   ColumnKind::Boolean});
    set.AppendRow({QString::fromUtf8("Война и мир\r\nтом 1"), qint64(42), 12.5, EncodeDate(2024, 3, 5) + 0.5,
                   EncodeTime(23, 59, 59, 0), true});
    // 25 hours of playing time; the other cells NULL.
    set.AppendRow({QVariant(), QVariant(), QVariant(), QVariant(), 25.0 / 24.0, QVariant()});
    return set;
}

const QStringList Captions{QString::fromUtf8("Название"), "Books", "MB", "Added", "Hours", "Issued"};

} // namespace

TEST(ExcelExport, WritesOneSheetWithCaptionsAndTypedCells)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("report.xlsx");
    ExportDataSetToExcel(ReportTable(), Captions, file, QString::fromUtf8("Лист1"), true);

    const Workbook book(file);
    EXPECT_EQ(book.SheetNames(), QStringList{QString::fromUtf8("Лист1")});
    const QMap<QString, Cell> cells = book.Cells();
    const char* header[] = {"A1", "B1", "C1", "D1", "E1", "F1"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(cells.value(header[i]).Type, "s") << header[i];
        EXPECT_EQ(cells.value(header[i]).Value, Captions[i]) << header[i];
    }

    struct Case {
        const char* ref;
        QString type, value, format;
    };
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
    ExportDataSetToExcel(ReportTable(), Captions, file, "Sheet", true);
    const QMap<QString, Cell> cells = Workbook(file).Cells();
    // A time-of-day format would show 25 hours as 1:00:00.
    for (const char* ref : {"E2", "E3"}) {
        SCOPED_TRACE(ref);
        EXPECT_EQ(cells.value(ref).Type, "");
        EXPECT_EQ(cells.value(ref).Format, "[h]:mm:ss");
    }
    EXPECT_DOUBLE_EQ(cells.value("E3").Value.toDouble(), 25.0 / 24.0);
}

TEST(ExcelExport, ListExportJoinsLineBreaksTheDataSetExportKeepsThem)
{
    QTemporaryDir dir;
    Recordset set({"Title"}, {ColumnKind::Memo});
    set.AppendRow({QString("a\r\r\n\nb\r\nc")});
    ExportListToExcel(set, {"T"}, dir.filePath("list.xlsx"), "", true);
    ExportDataSetToExcel(set, {"T"}, dir.filePath("set.xlsx"), "", true);

    const Workbook list(dir.filePath("list.xlsx"));
    EXPECT_EQ(list.SheetNames(), QStringList{QString::fromUtf8("Лист1")});
    EXPECT_EQ(list.Cells().value("A2").Value, "a\n\nb\nc");
    EXPECT_EQ(Workbook(dir.filePath("set.xlsx")).Cells().value("A2").Value, "a\r\r\n\nb\r\nc");
}

TEST(ExcelExport, RefusedOrFailedExportLeavesNoWorkbookAndKeepsAnOldOne)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("report.xlsx");
    try {
        ExportDataSetToExcel(ReportTable(), Captions.mid(0, 5), file, "", true);
        FAIL() << "no error";
    } catch (const ZelvorError& e) {
        EXPECT_EQ(e.Message(), "Invalid columns count");
    }
    // A sheet name Excel refuses fails inside the writer.
    EXPECT_THROW(ExportDataSetToExcel(ReportTable(), Captions, file, "a[b]", true), ZelvorError);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});

    // An old workbook stays whole when the new one fails, and is not replaced
    // unless asked.
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    EXPECT_THROW(ExportDataSetToExcel(ReportTable(), Captions, file, "a[b]", true), ZelvorError);
    EXPECT_THROW(ExportDataSetToExcel(ReportTable(), Captions, file, "", false), ZelvorError);
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.xlsx"});

    ExportDataSetToExcel(ReportTable(), Captions, file, "", true);
    EXPECT_EQ(Workbook(file).SheetNames(), QStringList{QString::fromUtf8("Лист1")});
}
