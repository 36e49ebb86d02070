#include "shared/catalogue/ExcelExport.h"

#include "shared/base/DateTimeUtils.h"
#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/LogUtils.h"
#include "shared/db/Recordset.h"

#include <QFileInfo>

#include <xlsxwriter.h>

#include <cerrno>
#include <clocale>
#include <locale.h>
#include <memory>
#include <utility>
#include <vector>

namespace
{

// Day numbers below this are elapsed times (a book's or a report's playing
// time), not dates: no catalogue or statistics date lies before 1901.
constexpr double FirstDateValue = 367.0;

// The writer prints numbers with the C library, whose decimal separator is
// the locale's: under ru_RU it would write "1,5", which no spreadsheet reads.
// The C rules hold for this thread while the workbook is written; the rest of
// the program keeps its locale.
class CNumbersInThisThread
{
public:
    CNumbersInThisThread() : FLocale(newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE)))
    {
        if (FLocale == locale_t(nullptr))
            throw ZelvorError(QStringLiteral("Cannot select the C number format"));
        FPrevious = uselocale(FLocale);
    }
    ~CNumbersInThisThread()
    {
        uselocale(FPrevious);
        freelocale(FLocale);
    }
    CNumbersInThisThread(const CNumbersInThisThread&) = delete;
    CNumbersInThisThread& operator=(const CNumbersInThisThread&) = delete;

private:
    locale_t FLocale;
    locale_t FPrevious = locale_t(nullptr);
};

struct WorkbookCloser {
    void operator()(lxw_workbook* workbook) const noexcept { workbook_close(workbook); }
};
using WorkbookHandle = std::unique_ptr<lxw_workbook, WorkbookCloser>;

[[noreturn]] void RaiseExcelError(lxw_error error)
{
    throw ZelvorError(QString::fromUtf8(lxw_strerror(error)));
}

void Check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        RaiseExcelError(error);
}

QString JoinLineBreaks(QString text)
{
    while (text.contains(QLatin1String("\r\n")))
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

// The most characters a cell of a workbook holds; the writer refuses a longer
// text, and with it the whole export.
constexpr qsizetype MaxCellText = 32767;

// A text cut to what a cell holds, without splitting a surrogate pair; the
// cut is logged with its place, as the reader of the sheet sees only the
// first part.
QString CellText(QString text, lxw_row_t row, lxw_col_t col)
{
    if (text.size() <= MaxCellText)
        return text;
    const qsizetype length = text.size();
    qsizetype keep = MaxCellText;
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    text.truncate(keep);
    WriteLog(QStringLiteral("Excel export: the text of row %1, column %2 cut from %3 to %4 characters")
                 .arg(row + 1)
                 .arg(col + 1)
                 .arg(length)
                 .arg(keep));
    return text;
}

struct CellFormats {
    lxw_format* Date = nullptr;
    lxw_format* Elapsed = nullptr;
};

void WriteDateTime(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, double value, const CellFormats& formats)
{
    if (value >= 0 && value < FirstDateValue) {
        // "[h]" counts hours past 24; a time format of the day would show 25
        // hours as 1:00 of the next day.
        Check(worksheet_write_number(sheet, row, col, value, formats.Elapsed));
        return;
    }
    // Date and time apart: a local time that a clock change skips still
    // shows as stored.
    const QDate date = DateTimeToQDate(value);
    const QTime time = DateTimeToQTime(value);
    lxw_datetime cell{};
    cell.year = date.year();
    cell.month = date.month();
    cell.day = date.day();
    cell.hour = time.hour();
    cell.min = time.minute();
    cell.sec = time.second() + time.msec() / 1000.0;
    Check(worksheet_write_datetime(sheet, row, col, &cell, formats.Date));
}

void WriteCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const Recordset& dataSet, int record, int column,
               bool joinLineBreaks, const CellFormats& formats)
{
    if (dataSet.IsNull(record, column))
        return;
    const ColumnKind kind = dataSet.Kind(column);
    if (kind == ColumnKind::DateTime) {
        WriteDateTime(sheet, row, col, dataSet.GetDouble(record, column), formats);
        return;
    }
    if (kind == ColumnKind::Boolean) {
        Check(worksheet_write_boolean(sheet, row, col, dataSet.GetBool(record, column), nullptr));
        return;
    }
    const QVariant value = dataSet.GetValue(record, column);
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Double:
        Check(worksheet_write_number(sheet, row, col, value.toDouble(), nullptr));
        return;
    default: {
        QString text = value.toString();
        if (joinLineBreaks)
            text = JoinLineBreaks(text);
        text = CellText(std::move(text), row, col);
        Check(worksheet_write_string(sheet, row, col, text.toUtf8().constData(), nullptr));
    }
    }
}

void WriteWorkbook(const QString& path, const Recordset& dataSet, const QStringList& columns, const QString& sheetName,
                   bool joinLineBreaks)
{
    const QByteArray pathBytes = QFile::encodeName(path);
    const CNumbersInThisThread numbers; // until the workbook is closed, below
    WorkbookHandle workbook(workbook_new(pathBytes.constData()));
    if (!workbook)
        RaiseFileError(0, FileAction::Write, path, QStringLiteral("the workbook cannot be made"));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), sheetName.toUtf8().constData());
    if (!sheet)
        throw LocalizedError(QStringLiteral("ExportToExcel"), QStringLiteral("Invalid sheet name %1").arg(sheetName),
                             QStringLiteral("ExcelExport.Messages.InvalidSheetName"),
                             QStringLiteral("Недопустимое имя листа книги Excel: %s"), {sheetName});

    CellFormats formats;
    formats.Date = workbook_add_format(workbook.get());
    format_set_num_format(formats.Date, "dd.mm.yyyy hh:mm:ss");
    formats.Elapsed = workbook_add_format(workbook.get());
    format_set_num_format(formats.Elapsed, "[h]:mm:ss");

    for (int c = 0; c < columns.size(); ++c)
        Check(worksheet_write_string(sheet, 0, lxw_col_t(c), columns[c].toUtf8().constData(), nullptr));
    for (int r = 0; r < dataSet.RecordCount(); ++r)
        for (int c = 0; c < dataSet.ColumnCount(); ++c)
            WriteCell(sheet, lxw_row_t(r + 1), lxw_col_t(c), dataSet, r, c, joinLineBreaks, formats);

    // The file is written as the workbook closes: a folder without write
    // access or a full disk shows here.
    if (const lxw_error error = workbook_close(workbook.release()); error != LXW_NO_ERROR)
        RaiseFileError(0, FileAction::Write, path, QString::fromUtf8(lxw_strerror(error)));
}

void Export(const Recordset& dataSet, const QStringList& columns, const QString& fileName, const QString& sheetName,
            bool deleteExisting, bool joinLineBreaks)
{
    if (columns.size() != dataSet.ColumnCount())
        throw ZelvorError(QStringLiteral("Invalid columns count"));
    if (!deleteExisting && QFileInfo::exists(fileName))
        RaiseFileError(EEXIST, FileAction::Write, fileName);
    const QString sheet = sheetName.isEmpty() ? QStringLiteral("Лист1") : sheetName;

    std::vector<std::unique_ptr<UnflushedFile>> files;
    files.push_back(std::make_unique<UnflushedFile>(fileName));
    WriteWorkbook(files.front()->TempPath(), dataSet, columns, sheet, joinLineBreaks);
    PlaceUnflushedFiles(files);
}

} // namespace

void ExportDataSetToExcel(const Recordset& dataSet, const QStringList& columns, const QString& fileName,
                          const QString& sheetName, bool deleteExisting)
{
    Export(dataSet, columns, fileName, sheetName, deleteExisting, false);
}

void ExportListToExcel(const Recordset& dataSet, const QStringList& columns, const QString& fileName,
                       const QString& sheetName, bool deleteExisting)
{
    Export(dataSet, columns, fileName, sheetName, deleteExisting, true);
}
