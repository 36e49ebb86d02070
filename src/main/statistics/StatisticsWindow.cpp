#include "main/statistics/StatisticsWindow.h"

#include "main/ResultMessages.h"

#include "shared/base/Exceptions.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/ExcelExport.h"
#include "shared/catalogue/StatisticDatabase.h"
#include "shared/db/Recordset.h"
#include "shared/ui/ControlSizes.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <cmath>

namespace
{

const QString TotalKey = QStringLiteral("txtTotalAcc");

// Typed characters do not reach a picker: dates are chosen with the arrow
// keys or from the calendar, and the reports follow each change.
class TypedKeySwallower : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & Qt::ControlModifier))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

TAccDateTimePicker* MakePicker(const char* name, QWidget* parent)
{
    auto* picker = new TAccDateTimePicker(parent);
    picker->setObjectName(QLatin1String(name));
    picker->installEventFilter(new TypedKeySwallower(picker));
    return picker;
}

} // namespace

TAccTntBitBtn* MakeStatisticsButton(const char* name, const QString& caption, QWidget* parent)
{
    auto* button = new TAccTntBitBtn(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setAutoDefault(false);
    return button;
}

StatisticPeriod PeriodOfPickers(const QDate& first, const QDate& last)
{
    return {DateOf(first), DateOf(last) + 1.0};
}

StatisticsWindow::StatisticsWindow(ProgramContext& context, QWidget* parent)
    : ZlvDialog(context, parent), FContext(context)
{
    setSizeGripEnabled(true);
    lblStartPeriod = new QLabel(QStringLiteral("&From"), this);
    lblStartPeriod->setObjectName(QStringLiteral("lblStartPeriod"));
    StartDateTimePicker = MakePicker("StartDateTimePicker", this);
    StartDateTimePicker->SetAccessibleName(QStringLiteral("Start of the period"));
    lblStartPeriod->setBuddy(StartDateTimePicker);
    lblEndPeriod = new QLabel(QStringLiteral("&To"), this);
    lblEndPeriod->setObjectName(QStringLiteral("lblEndPeriod"));
    EndDateTimePicker = MakePicker("EndDateTimePicker", this);
    EndDateTimePicker->SetAccessibleName(QStringLiteral("End of the period"));
    lblEndPeriod->setBuddy(EndDateTimePicker);
    // The labels sit at their own width beside the pickers.
    for (QLabel* label : {lblStartPeriod, lblEndPeriod})
        MeasureShortcutTextAsDrawn(label);
    bnExportToExcel = MakeStatisticsButton("bnExportToExcel", QStringLiteral("Export to Excel"), this);

    for (TAccDateTimePicker* picker : {StartDateTimePicker, EndDateTimePicker}) {
        connect(picker, &QDateEdit::dateChanged, this, [this] {
            if (FDatabase)
                RunGuarded([this] { RefreshReports(); });
        });
    }
    connect(bnExportToExcel, &QPushButton::clicked, this, [this] { RunGuarded([this] { bnExportToExcelClick(); }); });
    FormStorage1->OnStore = [this](TExRegIniFile& store, const QString& section) {
        for (int i = 0; i < Pages.size(); ++i)
            Pages[i]->StoreColumnWidths(store, section, FStorePrefixes[i]);
    };
    FormStorage1->OnRestore = [this](TExRegIniFile& store, const QString& section) {
        for (int i = 0; i < Pages.size(); ++i)
            Pages[i]->RestoreColumnWidths(store, section, FStorePrefixes[i]);
    };
}

StatisticsWindow::~StatisticsWindow() = default;

void StatisticsWindow::RunGuarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("ApplicationEventsException: ") + ExceptionLogText(e));
        ShowError(FContext.Prompts(), FContext.UserText(e));
    }
}

StatisticPage* StatisticsWindow::AddPage(const QString& reportName, const QString& totalsName, bool titleReport,
                                         const QString& storePrefix)
{
    auto* page = new StatisticPage(reportName, totalsName, titleReport, this);
    Pages << page;
    FStorePrefixes << storePrefix;
    return page;
}

void StatisticsWindow::LayOut(const QList<QWidget*>& buttons, QWidget* middle)
{
    // OK is made after the pages, so that it follows everything of them in
    // the focus chain. Ordered after the page control instead, Qt would put it
    // right behind the last page's totals list, in front of that list's
    // viewport (which hands its focus to the list), and Shift+Tab from the
    // first picker would pass OK by while the last page is shown.
    bnOK = MakeStatisticsButton("bnOK", QStringLiteral("OK"), this);
    connect(bnOK, &QPushButton::clicked, this, &QDialog::accept);
    auto* top = new QHBoxLayout;
    top->addWidget(lblStartPeriod);
    top->addWidget(StartDateTimePicker);
    top->addWidget(lblEndPeriod);
    top->addWidget(EndDateTimePicker);
    top->addStretch();
    for (QWidget* b : buttons)
        top->addWidget(b);
    // The OK button stays in the middle however the window is sized.
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(bnOK);
    bottom->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(middle, 1);
    layout->addLayout(bottom);

    // A page control keeps its own order (its tabs, then each page's report
    // list and totals); ordering widgets inside it from outside would cut
    // them out of the window's Tab cycle.
    QList<QWidget*> order{StartDateTimePicker, EndDateTimePicker};
    order << buttons;
    if (middle->focusPolicy() != Qt::NoFocus) {
        order << middle;
    } else {
        for (StatisticPage* page : std::as_const(Pages))
            order << page->Report << page->Totals;
    }
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void StatisticsWindow::Execute(const QString& FileName)
{
    Prepare(FileName);
    exec();
}

void StatisticsWindow::Prepare(const QString& FileName)
{
    FDatabase.reset();
    FDatabase = std::make_unique<TStatisticDatabase>(FileName);
    FormShow();
}

void StatisticsWindow::FormShow()
{
    TDateTime first = 0;
    TDateTime last = 0;
    FDatabase->GetOrderPeriod(first, last);
    {
        // One refresh for both pickers, below.
        const QSignalBlocker blockStart(StartDateTimePicker);
        const QSignalBlocker blockEnd(EndDateTimePicker);
        StartDateTimePicker->setDate(DateTimeToQDate(std::floor(first)));
        EndDateTimePicker->setDate(DateTimeToQDate(std::floor(last)));
    }
    RefreshReports();
}

StatisticPeriod StatisticsWindow::Period() const
{
    return PeriodOfPickers(StartDateTimePicker->date(), EndDateTimePicker->date());
}

void StatisticsWindow::RefreshReports()
{
    const StatisticPeriod period = Period();
    const QString total = FContext.Texts().Text(TotalKey);
    for (int i = 0; i < Pages.size(); ++i)
        Pages[i]->Fill(RunReport(i, period), total);
}

void StatisticsWindow::bnExportToExcelClick()
{
    QString fileName;
    if (!ExecuteWorkbookSaveDialog(FContext.Prompts(), fileName))
        return;
    if (const StatisticPage* page = CurrentPage()) {
        ExportDataSetToExcel(page->ExportRows(), page->ExportCaptions(), fileName, WorkbookSheetName, true);
        ShowSavedToFile(FContext, fileName);
    }
}
