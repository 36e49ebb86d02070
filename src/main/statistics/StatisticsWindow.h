#pragma once
// What the two statistics windows share: the period chosen with two date
// pickers, report pages refreshed together whenever a picker changes, the
// export of the page shown, the OK button, the statistics database they
// show, and the pages' stored column widths.

#include "main/statistics/StatisticPage.h"
#include "shared/base/DateTimeUtils.h"
#include "shared/ui/FormBase.h"

#include <QBoxLayout>
#include <QLabel>

#include <functional>
#include <memory>

class TStatisticDatabase;

// The period of two pickers holding whole days: from the start of the first
// day to the start of the day after the last one.
struct StatisticPeriod {
    TDateTime From = 0;
    TDateTime To = 0;
};
StatisticPeriod PeriodOfPickers(const QDate& first, const QDate& last);

// A push button of the statistics windows (Enter in a list does not press it).
TAccTntBitBtn* MakeStatisticsButton(const char* name, const QString& caption, QWidget* parent);

class StatisticsWindow : public ZlvDialog
{
    Q_OBJECT
public:
    ~StatisticsWindow() override;

    // Opens the statistics database FileName (replacing the previous one),
    // fills the reports and shows the window modally. A failure leaves the
    // window unshown and reaches the caller.
    void Execute(const QString& FileName);
    // Execute without showing, for callers that show the window themselves.
    void Prepare(const QString& FileName);

    // The pickers at the days of the first and last issue (of all readers),
    // then every report.
    void FormShow();
    void RefreshReports();
    StatisticPeriod Period() const;

    // Asks for a workbook and writes the page shown into it.
    void bnExportToExcelClick();

    QLabel* lblStartPeriod;
    TAccDateTimePicker* StartDateTimePicker;
    QLabel* lblEndPeriod;
    TAccDateTimePicker* EndDateTimePicker;
    TAccTntBitBtn* bnExportToExcel;
    TAccTntBitBtn* bnOK = nullptr; // made by LayOut
    QList<StatisticPage*> Pages;

protected:
    StatisticsWindow(ProgramContext& context, QWidget* parent);

    // Adds a page whose widths are stored under StorePrefix.
    StatisticPage* AddPage(const QString& reportName, const QString& totalsName, bool titleReport,
                           const QString& storePrefix);
    // The top row (pickers, then Buttons at the right), Middle, and the OK
    // button centred below; the Tab order follows.
    void LayOut(const QList<QWidget*>& buttons, QWidget* middle);

    // The window's buttons and pickers work outside the main window's
    // actions: what they raise is logged and shown here, as the main
    // window's handler would.
    void RunGuarded(const std::function<void()>& work);

    virtual StatisticReport RunReport(int page, const StatisticPeriod& period) = 0;
    virtual StatisticPage* CurrentPage() const = 0;

    ProgramContext& FContext;
    std::unique_ptr<TStatisticDatabase> FDatabase;

private:
    QStringList FStorePrefixes;
};
