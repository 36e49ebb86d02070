/*
 * Runs one statistics tab, with a report list above and a totals list of a single row below, both
 * sharing the same columns. Fill loads the rows and Sort reorders the report by the clicked
 * column, comparing cells by kind. Column widths and horizontal scrolling follow the report into
 * the totals, so the columns line up vertically. The exports read the shown cell texts back into
 * typed values. FSortColumn and FDescending persist across Fill calls, so a refill keeps the
 * chosen order.
 */
#include "main/statistics/StatisticPage.h"

#include "shared/base/Prompts.h"
#include "shared/db/Recordset.h"
#include "shared/lang/AccessibilityTexts.h"
#include "shared/ui/ControlSizes.h"
#include "shared/ui/ListUtils.h"

#include <QCollator>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Design widths in pixels: the group column, the author column of the title report, and each
// number column.
constexpr int GroupColumnWidth = 150;
constexpr int AuthorColumnWidth = 100;
constexpr int NumberColumnWidth = 75;

// Five columns for a group report, six with Author for a title report; the order matches
// StatisticColumns.
QStringList DesignedCaptions(bool titleReport)
{
    QStringList captions{QStringLiteral("Name")};
    if (titleReport)
        captions << QStringLiteral("Author");
    captions << QStringLiteral("Books") << QStringLiteral("Files") << QStringLiteral("MB") << QStringLiteral("Hours");
    return captions;
}

// Empty or unparsable text counts as 0, so such cells sort and export as zero.
qint64 CountValue(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

qint64 Thousandths(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::llround(value * 1000) : 0;
}

int Sign(qint64 value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// A missing cell reads as empty text.
QString CellText(const QStandardItemModel* items, int row, int column)
{
    const QStandardItem* item = items->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

QList<StatisticColumn> StatisticColumns(bool titleReport)
{
    QList<StatisticColumn> kinds{StatisticColumn::Text};
    if (titleReport)
        kinds << StatisticColumn::Text;
    kinds << StatisticColumn::Count << StatisticColumn::Count << StatisticColumn::Decimal << StatisticColumn::Decimal;
    return kinds;
}

// Counts and decimals compare as numbers, so "9" sorts before "10". Text is compared with a
// case-insensitive collator for the current locale.
int CompareStatisticCells(StatisticColumn kind, const QString& a, const QString& b)
{
    switch (kind) {
    case StatisticColumn::Count:
        return Sign(CountValue(a) - CountValue(b));
    case StatisticColumn::Decimal:
        return Sign(Thousandths(a) - Thousandths(b));
    case StatisticColumn::Text:
        break;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(a, b);
}

// False when the dialog is cancelled or returns no name. A name without a suffix gets one, so
// "report" becomes "report.xlsx", while "report.csv" stays as it is.
bool ExecuteWorkbookSaveDialog(PromptService& prompts, QString& fileName)
{
    if (!prompts.SaveFileName(QString(), QStringLiteral("*.xlsx (*.xlsx)"), fileName) || fileName.isEmpty())
        return false;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".xlsx");
    return true;
}

StatisticPage::StatisticPage(const QString& reportName, const QString& totalsName, bool titleReport, QWidget* parent)
    : QWidget(parent), FTitleReport(titleReport)
{
    Report = new TAccTntListView(this);
    Report->setObjectName(reportName);
    Totals = new TAccTntListView(this);
    Totals->setObjectName(totalsName);
    const QStringList captions = DesignedCaptions(titleReport);
    // Both lists get the same captions and widths, so the totals sit under their report columns.
    for (TAccTntListView* list : {Report, Totals}) {
        list->SetColumns(captions);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        for (int c = 0; c < captions.size(); ++c)
            list->setColumnWidth(c, c == 0 ? GroupColumnWidth
                                           : (titleReport && c == 1 ? AuthorColumnWidth : NumberColumnWidth));
    }
    // The totals row shows as a bold footer: no header, no scroll bars, and a fixed height of one
    // text line plus 12 pixels.
    QFont bold = Totals->font();
    bold.setBold(true);
    bold.setPointSize(9);
    Totals->setFont(bold);
    Totals->setHeaderHidden(true);
    Totals->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Totals->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Totals->setFixedHeight(QFontMetrics(bold).height() + 12);

    Report->header()->setSectionsClickable(true);
    // The indicator stays hidden until Sort has a valid column to show.
    Report->header()->setSortIndicatorShown(false);
    // The totals list has the report list's columns: a screen reader that
    // reads its hidden header hears the same (localized) captions.
    connect(Report->Items(), &QAbstractItemModel::headerDataChanged, this,
            [this](Qt::Orientation orientation, int first, int last) {
                if (orientation != Qt::Horizontal)
                    return;
                for (int c = first; c <= last; ++c)
                    Totals->SetColumnCaption(c, Report->ColumnCaption(c));
                // A column is at least as wide as its caption in the language
                // and font shown; the totals follow the report's widths.
                WidenColumnsToCaptions(Report);
            });
    connect(Report->header(), &QHeaderView::sectionClicked, this, &StatisticPage::lvStatColumnClick);
    // Only report resizes are heard here; the totals copy each new width.
    connect(Report->header(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { MirrorColumnWidth(column, width); });
    // The totals have no scroll bar of their own, so they scroll with the report.
    connect(Report->horizontalScrollBar(), &QScrollBar::valueChanged, Totals->horizontalScrollBar(),
            &QScrollBar::setValue);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Report, 1);
    layout->addWidget(Totals);
    Report->SetOnGetListItemTextToSpeak(
        [this](QObject*, const QModelIndex& item, QString& text) { text = ReportItemText(item); });
    Totals->SetOnGetListItemTextToSpeak(
        [this](QObject*, const QModelIndex& item, QString& text) { text = TotalsItemText(item); });
}

void StatisticPage::MirrorColumnWidth(int column, int width)
{
    // Skips any column index past the totals' column count.
    if (column < Totals->Items()->columnCount())
        Totals->setColumnWidth(column, width);
}

void StatisticPage::Fill(const StatisticReport& report, const QString& totalsCaption)
{
    // Builds one row: the caption, the author in a title report, then the value texts aligned
    // right.
    auto append = [this](TAccTntListView* list, const StatisticRow& row, const QString& caption) {
        QList<QStandardItem*> cells{new QStandardItem(caption)};
        if (FTitleReport)
            cells << new QStandardItem(row.Author);
        for (const QString& value : StatisticValueTexts(row)) {
            auto* cell = new QStandardItem(value);
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            cells << cell;
        }
        list->Items()->appendRow(cells);
    };
    // Both lists are emptied first, so a refill replaces the rows rather than adding to them.
    for (TAccTntListView* list : {Report, Totals})
        list->Items()->removeRows(0, list->Items()->rowCount());
    for (const StatisticRow& row : report.Rows)
        append(Report, row, row.Caption);
    StatisticRow totals = report.Totals;
    // The totals row's author cell is left empty in a title report.
    totals.Author.clear();
    append(Totals, totals, totalsCaption);
    // Applies the sort column kept from before, so new rows appear in the order the user chose.
    Sort();
    SelectFirstListItem(Report);
    SelectFirstListItem(Totals);
}

void StatisticPage::lvStatColumnClick(int column)
{
    // Clicking a new column starts ascending, and clicking the same column again flips the order.
    if (column != FSortColumn) {
        FDescending = false;
        FSortColumn = column;
    } else {
        FDescending = !FDescending;
    }
    Sort();
}

void StatisticPage::Sort()
{
    QHeaderView* header = Report->header();
    const QList<StatisticColumn> kinds = StatisticColumns(FTitleReport);
    const int c = FSortColumn;
    // When no valid column is chosen, the indicator is hidden and the rows keep their fill order.
    if (c < 0 || c >= kinds.size()) {
        header->setSortIndicatorShown(false);
        return;
    }
    header->setSortIndicatorShown(true);
    header->setSortIndicator(c, FDescending ? Qt::DescendingOrder : Qt::AscendingOrder);

    QStandardItemModel* items = Report->Items();
    // The current row is tracked by its first-column item, because its row number changes with the
    // sort.
    const int current = Report->currentIndex().row();
    const QStandardItem* currentItem = current >= 0 ? items->item(current, 0) : nullptr;
    std::vector<QList<QStandardItem*>> rows;
    // Rows are taken out of the model, sorted, and appended back in the new order.
    while (items->rowCount() > 0)
        rows.push_back(items->takeRow(0));
    const StatisticColumn kind = kinds[c];
    std::stable_sort(rows.begin(), rows.end(), [&](const QList<QStandardItem*>& a, const QList<QStandardItem*>& b) {
        const int order = CompareStatisticCells(kind, a.value(c)->text(), b.value(c)->text());
        // Descending flips the comparison instead of reversing the result, so the stable sort
        // still keeps rows that compare equal in their earlier order.
        return FDescending ? order > 0 : order < 0;
    });
    for (QList<QStandardItem*>& row : rows)
        items->appendRow(row);
    // Selects the previously current row again at its new position.
    if (currentItem) {
        Report->selectionModel()->setCurrentIndex(Report->model()->index(currentItem->row(), 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

QStringList StatisticPage::ExportCaptions() const
{
    QStringList captions;
    // Uses the captions the header shows, in its current language.
    for (int c = 0; c < Report->Items()->columnCount(); ++c)
        captions << Report->ColumnCaption(c);
    return captions;
}

// Exports the report rows followed by the totals row as the last row. Column names are fixed
// whatever the language. Values are parsed from the shown texts, so the file matches the screen:
// "12.345" exports as 12.345, and an unparsable count exports as 0.
Recordset StatisticPage::ExportRows() const
{
    QStringList names{QStringLiteral("Title")};
    QList<ColumnKind> kinds{ColumnKind::Text};
    if (FTitleReport) {
        names << QStringLiteral("Author");
        kinds << ColumnKind::Text;
    }
    names << QStringLiteral("BookCount") << QStringLiteral("FileCount") << QStringLiteral("MbCount")
          << QStringLiteral("HourCount");
    kinds << ColumnKind::Integer << ColumnKind::Integer << ColumnKind::Float << ColumnKind::Float;
    Recordset rows(names, kinds);
    const QList<StatisticColumn> columns = StatisticColumns(FTitleReport);
    for (const TAccTntListView* list : {Report, Totals}) {
        const QStandardItemModel* items = list->Items();
        for (int r = 0; r < items->rowCount(); ++r) {
            QVariantList values;
            for (int c = 0; c < columns.size(); ++c) {
                const QString text = CellText(items, r, c);
                switch (columns[c]) {
                case StatisticColumn::Text:
                    values << text;
                    break;
                case StatisticColumn::Count:
                    values << CountValue(text);
                    break;
                case StatisticColumn::Decimal:
                    values << double(Thousandths(text)) / 1000.0;
                    break;
                }
            }
            rows.AppendRow(values);
        }
    }
    return rows;
}

void StatisticPage::StoreColumnWidths(TExRegIniFile& store, const QString& section, const QString& prefix) const
{
    // Keys are the prefix, "Column" and the index, so the prefix "Title" gives "TitleColumn0".
    // Only the report's widths are stored.
    for (int c = 0; c < Report->Items()->columnCount(); ++c)
        store.WriteInteger(section, prefix + QStringLiteral("Column") + QString::number(c), Report->columnWidth(c));
}

void StatisticPage::RestoreColumnWidths(const TExRegIniFile& store, const QString& section, const QString& prefix)
{
    for (int c = 0; c < Report->Items()->columnCount(); ++c) {
        // A missing or zero entry keeps the current width; a width set here reaches the totals
        // through sectionResized.
        const int width = store.ReadInteger(section, prefix + QStringLiteral("Column") + QString::number(c), 0);
        if (width > 0)
            Report->setColumnWidth(c, width);
    }
}

QString StatisticPage::ReportItemText(const QModelIndex& item) const
{
    const QStandardItemModel* items = Report->Items();
    // An invalid index or a row past the end is spoken as a lone comma.
    if (!item.isValid() || item.row() >= items->rowCount())
        return QStringLiteral(",");
    QList<SpokenColumn> columns;
    // Each cell is spoken together with its column caption.
    for (int c = 0; c < items->columnCount(); ++c)
        columns.append({Report->ColumnCaption(c), CellText(items, item.row(), c)});
    return SpokenRowText({}, columns);
}

QString StatisticPage::TotalsItemText(const QModelIndex& item) const
{
    const QStandardItemModel* items = Totals->Items();
    if (!item.isValid() || item.row() >= items->rowCount())
        return QStringLiteral(",");
    // The row starts with its own caption (the total's word), so that the
    // sums are not heard as one more report row.
    QList<SpokenColumn> columns;
    // Starts at column 1, because column 0 holds the caption, which is passed separately; the
    // captions are the report's own.
    for (int c = 1; c < items->columnCount(); ++c)
        columns.append({Report->ColumnCaption(c), CellText(items, item.row(), c)});
    return SpokenRowText({CellText(items, item.row(), 0)}, columns);
}
