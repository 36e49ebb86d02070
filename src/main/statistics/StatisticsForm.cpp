/*
 * Builds the library statistics window from a table of six page designs, each made into a
 * StatisticPage and added in table order to both the window's page list and the tab control. The
 * page index that RunReport receives is that order, so the table's rows and RunReport's cases must
 * stay in step: 0 is workstations, and 5 or anything above it is storages. The delete button asks
 * one question built from the chosen period, then deletes the period's issues and refills every
 * page.
 */
#include "main/statistics/StatisticsForm.h"

#include "shared/base/DelphiFormat.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/StatisticDatabase.h"

#include <QLocale>

namespace
{

// Built-in texts, used when the localized texts hold nothing under the keys read in
// bnDeleteStatsClick.
const QString DropQuestion = QStringLiteral("Delete the statistics of the period %s - %s?");
const QString DropWarning = QStringLiteral("The statistics will be deleted for good!");

// The pages in order: tab page, report list, totals list, the prefix of the
// stored widths, the designed tab caption; the title report has the author
// column.
struct PageDesign {
    const char* Page;
    const char* Report;
    const char* Totals;
    const char* StorePrefix;
    const char* Caption;
    bool TitleReport;
};

// The row order is the page index passed to RunReport and the order of the tabs; only the Books
// row sets TitleReport, which adds the author column.
const PageDesign PageDesigns[] = {
    {"tsWorkstationStat", "lvWorkstationStat", "lvWorkstationStatTotal", "WorkstationStat", "Workstations", false},
    {"tsBookStat", "lvBookStat", "lvBookStatTotal", "BookStat", "Books", true},
    {"tsAuthorStat", "lvAuthorStat", "lvAuthorStatTotal", "AuthorStat", "Authors", false},
    {"tsUserStat", "lvUserStat", "lvUserStatTotal", "UserStat", "Readers", false},
    {"tsSubjectStat", "lvSubjectStat", "lvSubjectStatTotal", "SubjectStat", "Subjects", false},
    {"tsLibraryStat", "lvLibraryStat", "lvLibraryStatTotal", "LibraryStat", "Storages", false},
};

} // namespace

TStatisticsForm::TStatisticsForm(ProgramContext& context, QWidget* parent) : StatisticsWindow(context, parent)
{
    setObjectName(QStringLiteral("StatisticsForm"));
    setWindowTitle(QStringLiteral("Statistics"));
    bnDeleteStats = MakeStatisticsButton("bnDeleteStats", QStringLiteral("Delete"), this);
    pcStats = new QTabWidget(this);
    pcStats->setObjectName(QStringLiteral("pcStats"));
    pcStats->setAccessibleName(QStringLiteral("Reports"));
    for (const PageDesign& design : PageDesigns) {
        // AddPage also stores the width prefix at the same index, so each page keeps its own
        // column widths.
        StatisticPage* page = AddPage(QLatin1String(design.Report), QLatin1String(design.Totals), design.TitleReport,
                                      QLatin1String(design.StorePrefix));
        page->setObjectName(QLatin1String(design.Page));
        pcStats->addTab(page, QLatin1String(design.Caption));
        // The caption is read from the tab each time it is spoken rather than captured now, so a
        // translated tab caption is the one heard.
        const auto pageCaption = [this, page] { return pcStats->tabText(pcStats->indexOf(page)); };
        page->Report->SetOnGetListTextToSpeak([pageCaption](QObject*, QString& text) { text = pageCaption() + u','; });
        // The totals list speaks the total word, ", ", then the page caption and a comma, such as
        // the total word + ", Books,".
        page->Totals->SetOnGetListTextToSpeak([this, pageCaption](QObject*, QString& text) {
            text = FContext.Texts().Text(QStringLiteral("txtTotalAcc")) + QStringLiteral(", ") + pageCaption() + u',';
        });
    }
    // Delete comes before export in the top row and in the Tab order; LayOut also makes the OK
    // button.
    LayOut({bnDeleteStats, bnExportToExcel}, pcStats);
    resize(640, 480);
    // An exception from the deletion is logged and shown inside the window instead of leaving the
    // click handler.
    connect(bnDeleteStats, &QPushButton::clicked, this, [this] { RunGuarded([this] { bnDeleteStatsClick(); }); });
}

StatisticReport TStatisticsForm::RunReport(int page, const StatisticPeriod& period)
{
    switch (page) {
    case 0:
        return FDatabase->ReportByWorkstation(period.From, period.To);
    case 1:
        return FDatabase->ReportByTitle(period.From, period.To, QString());
    case 2:
        return FDatabase->ReportByAuthor(period.From, period.To);
    case 3:
        return FDatabase->ReportByReader(period.From, period.To, FContext.Texts());
    case 4:
        return FDatabase->ReportBySubject(period.From, period.To);
    default:
        return FDatabase->ReportByStorage(period.From, period.To);
    }
}

StatisticPage* TStatisticsForm::CurrentPage() const
{
    // Null when no tab is shown or the tab is not a StatisticPage; the export then writes nothing.
    return qobject_cast<StatisticPage*>(pcStats->currentWidget());
}

void TStatisticsForm::bnDeleteStatsClick()
{
    // To is the start of the day after the end picker's day, so the question shows To - 1.0: an
    // end picker day D gives To = D + 1, and the question names D.
    const StatisticPeriod period = Period();
    const QLocale locale;
    const LocalizedTexts& texts = FContext.Texts();
    const QString question =
        FormatText(texts.TextOr(QStringLiteral("StatisticsForm.Messages.SureTODropStatistics"), DropQuestion),
                   DropQuestion,
                   {locale.toString(DateTimeToQDate(period.From), QLocale::ShortFormat),
                    locale.toString(DateTimeToQDate(period.To - 1.0), QLocale::ShortFormat)}) +
        u'\n' + texts.TextOr(QStringLiteral("StatisticsForm.Messages.StatisticsWillDropped"), DropWarning);
    // Only Yes deletes; No and Cancel both keep the statistics.
    if (AskYesNoCancel(FContext.Prompts(), question) != TModalResult::mrYes)
        return;
    FDatabase->DeleteOrdersInPeriod(period.From, period.To);
    // Every page is refilled, not only the shown one, since the deleted issues count in every
    // report.
    RefreshReports();
}
