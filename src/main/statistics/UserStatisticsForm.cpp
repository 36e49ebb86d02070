/*
 * Shows the title report of one reader on a single page, whose report and spoken texts depend on
 * the reader copied in Prepare. Prepare must store the reader before the base Prepare runs,
 * because that fills the page through RunReport, which filters by the reader's GUID.
 */
#include "main/statistics/UserStatisticsForm.h"

#include "shared/catalogue/StatisticDatabase.h"

TUserStatisticsForm::TUserStatisticsForm(ProgramContext& context, QWidget* parent) : StatisticsWindow(context, parent)
{
    setObjectName(QStringLiteral("UserStatisticsForm"));
    setWindowTitle(QStringLiteral("Reader statistics"));
    BookStat =
        AddPage(QStringLiteral("lvBookStat"), QStringLiteral("lvBookStatTotal"), true, QStringLiteral("BookStat"));
    const auto readerText = [this] { return FContext.Texts().Text(QStringLiteral("UserRecStatsAcc")); };
    // FReader is read when the text is spoken, so it names the reader stored by the last Prepare.
    BookStat->Report->SetOnGetListTextToSpeak([this, readerText](QObject*, QString& text) {
        text = readerText() + u',' + FReader.Surname + u',' + FReader.Name + u',' + FReader.Patronymic + u',';
    });
    BookStat->Totals->SetOnGetListTextToSpeak([this, readerText](QObject*, QString& text) {
        text = FContext.Texts().Text(QStringLiteral("txtTotalAcc")) + QStringLiteral(", ") + readerText() + u',';
    });
    LayOut({bnExportToExcel}, BookStat);
    resize(640, 420);
}

void TUserStatisticsForm::Execute(const QString& FileName, const TUserData& Reader)
{
    Prepare(FileName, Reader);
    exec();
}

void TUserStatisticsForm::Prepare(const QString& FileName, const TUserData& Reader)
{
    // Stored first: the base Prepare fills the report, and RunReport reads this reader.
    FReader = Reader;
    StatisticsWindow::Prepare(FileName);
    // The list's spoken name names the reader.
    BookStat->Report->Speech()->Refresh();
}

StatisticReport TUserStatisticsForm::RunReport(int, const StatisticPeriod& period)
{
    // The page index is ignored, since the window has only one page.
    return FDatabase->ReportByTitle(period.From, period.To, FReader.GUID);
}
