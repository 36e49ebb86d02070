#pragma once
// One report of the statistics windows: a report list with one row per group
// and, below it, a one-row totals list whose columns follow the report list's
// widths and horizontal scrolling. The report list sorts by a clicked column;
// the page writes its rows (totals last) into a workbook.

#include "shared/catalogue/StatisticDatabase.h"
#include "shared/ini/RegIniUtils.h"
#include "shared/ui/AccessibleControls.h"

#include <QString>
#include <QWidget>

class PromptService;
class Recordset;

// How a column of a report compares and exports: the group texts, the two
// counts (books, files), the two decimals (megabytes, hours).
enum class StatisticColumn { Text, Count, Decimal };

// The kinds of the columns of a report list; the title report has the
// author as a second text column.
QList<StatisticColumn> StatisticColumns(bool titleReport);

// Compares two cell texts of a column kind: texts without regard to case in
// the user's locale; counts by their integer values (a text that is no
// integer counts as 0); decimals by their values in thousandths (0 when
// unreadable), so "1.50" sorts after "1.05". Negative, 0 or positive.
int CompareStatisticCells(StatisticColumn kind, const QString& a, const QString& b);

// The sheet every export of the main program writes.
inline const QString WorkbookSheetName = QStringLiteral("Лист1");

// The save dialog of the statistics windows and of the catalogue export:
// .xlsx workbooks. A name without suffix gets ".xlsx". False when cancelled.
bool ExecuteWorkbookSaveDialog(PromptService& prompts, QString& fileName);

class StatisticPage : public QWidget
{
    Q_OBJECT
public:
    // ReportName and TotalsName are the lists' object names ("lvBookStat",
    // "lvBookStatTotal"); TitleReport adds the author column.
    StatisticPage(const QString& reportName, const QString& totalsName, bool titleReport, QWidget* parent = nullptr);

    TAccTntListView* Report;
    TAccTntListView* Totals;

    bool TitleReport() const { return FTitleReport; }

    // Replaces both lists' rows by the report and its totals (captioned
    // TotalsCaption), keeps the current sort and selects the first row of
    // each list.
    void Fill(const StatisticReport& report, const QString& totalsCaption);

    // A click on a column header: a new column sorts ascending, the same
    // column again toggles the direction.
    void lvStatColumnClick(int column);
    int SortColumn() const { return FSortColumn; }
    bool SortDescending() const { return FDescending; }

    // Both lists' rows (report rows, then the totals row) as a record set
    // "Title", ["Author",] "BookCount", "FileCount", "MbCount", "HourCount",
    // with the report list's column captions.
    Recordset ExportRows() const;
    QStringList ExportCaptions() const;

    // Column widths under Prefix + "Column" + i; a stored width of 0 or less
    // is not restored. The totals list follows.
    void StoreColumnWidths(TExRegIniFile& store, const QString& section, const QString& prefix) const;
    void RestoreColumnWidths(const TExRegIniFile& store, const QString& section, const QString& prefix);

    // Spoken texts. A report row: "," + caption of column 0 + "," + the
    // group + ","; then each further column's caption + "," + cell + ",". A
    // totals row: "," then the same for the columns after the first. No row:
    // ",". The totals list speaks the report list's column captions: both
    // lists have the same columns.
    QString ReportItemText(const QModelIndex& item) const;
    QString TotalsItemText(const QModelIndex& item) const;

private:
    void Sort();
    void MirrorColumnWidth(int column, int width);

    bool FTitleReport;
    int FSortColumn = -1;
    bool FDescending = false;
};
