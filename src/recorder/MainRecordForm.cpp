#include "recorder/MainRecordForm.h"

#include "cards/CardLayout.h"
#include "shared/base/DelphiFormat.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/lang/AccessibilityTexts.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FormLanguage.h"
#include "shared/ui/ProgramLanguage.h"
#include "shared/ui/SplashScreen.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <cmath>

namespace
{

// The header keys of the columns, in column order, with the texts the
// window shows before the language file is read.
struct ColumnDesign {
    const char* Key;
    const char* Text;
    Qt::Alignment Alignment;
    int Width;
};
const ColumnDesign Columns[RecordJobModel::ColumnCount] = {
    {"RecColReader", "Читатель", Qt::AlignLeft | Qt::AlignVCenter, 250},
    {"RecColSlot", "Слот", Qt::AlignRight | Qt::AlignVCenter, 45},
    {"RecColProgress", "%", Qt::AlignCenter, 120},
    {"RecColSize", "Размер", Qt::AlignRight | Qt::AlignVCenter, 110},
    {"RecColBookNum", "Книг", Qt::AlignRight | Qt::AlignVCenter, 50},
    {"RecColSpeed", "Скорость", Qt::AlignRight | Qt::AlignVCenter, 100},
    {"RecColRemain", "Осталось", Qt::AlignRight | Qt::AlignVCenter, 100},
};

const QColor InactiveColor(0xC0, 0xC0, 0xC0);
const QColor ReaderColumnColor(0xF7, 0xF7, 0xF7);
const QColor BarColor(0x00, 0x80, 0x00);

// Rounds to the nearest integer, ties to even.
qint64 RoundEven(double value)
{
    return qint64(std::nearbyint(value));
}

// Delphi's "%f": two decimals, here with the locale's separator.
QString TwoDecimals(const QString& format, double value, const QLocale& locale)
{
    QString text = DelphiFormat(format, {value});
    return text.replace(QLatin1Char('.'), locale.decimalPoint());
}

} // namespace

quint32 RecorderTickCount()
{
    QElapsedTimer timer;
    timer.start();
    return quint32(timer.msecsSinceReference());
}

QString FormatSpeed(qint64 bytesPerSecond, const QLocale& locale)
{
    const double v = double(bytesPerSecond);
    if (bytesPerSecond < 1024)
        return DelphiFormat(QStringLiteral("%d b/s"), {bytesPerSecond});
    if (bytesPerSecond < 1048576)
        return TwoDecimals(QStringLiteral("%f Kb/s"), v / 1024, locale);
    if (bytesPerSecond < 1073741824)
        return TwoDecimals(QStringLiteral("%f Mb/s"), v / 1048576, locale);
    return TwoDecimals(QStringLiteral("%f Gb/s"), v / 1073741824, locale);
}

QString FormatSpeed(qint64 bytesPerSecond, const QStringList& units, const QLocale& locale)
{
    const auto unit = [&units](int i, const QString& designed) {
        const QString text = units.value(i);
        return text.trimmed().isEmpty() ? designed : text;
    };
    const double v = double(bytesPerSecond);
    if (bytesPerSecond < 1024)
        return FormatText(unit(0, QStringLiteral("%d b/s")), QStringLiteral("%d b/s"), {bytesPerSecond});
    const auto scaled = [&](int i, const QString& designed, double divisor) {
        return FormatText(unit(i, designed), designed, {TwoDecimals(QStringLiteral("%f"), v / divisor, locale)});
    };
    if (bytesPerSecond < 1048576)
        return scaled(1, QStringLiteral("%s Kb/s"), 1024);
    if (bytesPerSecond < 1073741824)
        return scaled(2, QStringLiteral("%s Mb/s"), 1048576);
    return scaled(3, QStringLiteral("%s Gb/s"), 1073741824);
}

QString FormatDuration(quint32 seconds)
{
    return DelphiFormat(QStringLiteral("%d:%.2d:%.2d"), {seconds / 3600, (seconds % 3600) / 60, seconds % 60});
}

// ---------------------------------------------------------------- the rows

RecordJobModel::RecordJobModel(QObject* parent) : QAbstractTableModel(parent)
{
    for (const ColumnDesign& c : Columns)
        FHeaders << QString::fromUtf8(c.Text);
    FRows.append(RecordJobRow()); // the placeholder
}

int RecordJobModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FRows.size());
}

int RecordJobModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

double RecordJobModel::Speed(const RecordJobRow& row) const
{
    // The first update can come within the millisecond the job was accepted.
    const quint32 elapsed = Clock() - row.StartTick;
    return elapsed == 0 ? 0.0 : double(row.BytesDone) * 1000.0 / double(elapsed);
}

QString RecordJobModel::CellText(int r, int column) const
{
    const RecordJobRow& row = FRows.at(r);
    if (column == colReader)
        return row.ReaderName;
    if (column == colSlot)
        return row.SlotText;
    if (!row.Active)
        return QString();
    switch (column) {
    case colProgress:
        if (row.TotalBytes == 0)
            return QStringLiteral("0");
        return QString::number(RoundEven(double(row.BytesDone) / double(row.TotalBytes) * 100)) + u'%';
    case colSize:
        return FormatCardSize(row.TotalBytes);
    case colBookNum:
        return DelphiFormat(QStringLiteral("%d (%d)"), {row.BooksDone, row.BookCount});
    case colSpeed:
        // In the language shown: its units and decimal separator.
        return FormatSpeed(RoundEven(Speed(row)), FSpeedUnits, QLocale());
    case colRemain: {
        const double speed = Speed(row);
        if (speed == 0)
            return QString();
        const qint64 left = RoundEven(double(row.TotalBytes - row.BytesDone) / speed);
        return FormatDuration(quint32(qBound<qint64>(0, left, 0xFFFFFFFF)));
    }
    default:
        return QString();
    }
}

QVariant RecordJobModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= FRows.size())
        return QVariant();
    const RecordJobRow& row = FRows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return CellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int(Columns[index.column()].Alignment);
    case Qt::BackgroundRole:
        if (!row.Active)
            return InactiveColor;
        return index.column() == colReader ? QVariant(ReaderColumnColor) : QVariant();
    case ProgressFractionRole:
        if (!row.Active || row.TotalBytes == 0)
            return QVariant();
        return double(row.BytesDone) / double(row.TotalBytes);
    default:
        return QVariant();
    }
}

QVariant RecordJobModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return FHeaders.at(section);
    if (role == Qt::TextAlignmentRole)
        return int(Columns[section].Alignment);
    return QVariant();
}

bool RecordJobModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount || role != Qt::DisplayRole)
        return false;
    FHeaders[section] = value.toString();
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags RecordJobModel::flags(const QModelIndex& index) const
{
    // The placeholder can take neither the selection nor the focus.
    if (!index.isValid() || !FRows.at(index.row()).Active)
        return Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void RecordJobModel::SetPlaceholderText(const QString& text)
{
    FRows[0].ReaderName = text;
    Q_EMIT dataChanged(index(0, 0), index(0, ColumnCount - 1));
}

void RecordJobModel::SetSpeedUnits(const QStringList& units)
{
    FSpeedUnits = units;
    if (FRows.size() > 1)
        Q_EMIT dataChanged(index(1, colSpeed), index(int(FRows.size()) - 1, colSpeed));
}

void RecordJobModel::AppendJob(const RecordJobRow& row)
{
    const int at = int(FRows.size());
    beginInsertRows(QModelIndex(), at, at);
    FRows.append(row);
    endInsertRows();
}

int RecordJobModel::FindJob(const QString& jobId) const
{
    for (int r = 0; r < FRows.size(); ++r) {
        if (FRows.at(r).Active && FRows.at(r).JobID.compare(jobId, Qt::CaseInsensitive) == 0)
            return r;
    }
    return -1;
}

void RecordJobModel::RemoveRow(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    FRows.removeAt(row);
    endRemoveRows();
}

void RecordJobModel::UpdateRow(int row, qint32 booksDone, qint64 totalBytes, qint64 bytesDone)
{
    RecordJobRow& r = FRows[row];
    r.BooksDone = booksDone;
    r.TotalBytes = totalBytes;
    r.BytesDone = bytesDone;
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// ---------------------------------------------------------------- the bar

void RecordCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() == RecordJobModel::colProgress)
        paintProgress(painter, option, index);
    else
        QStyledItemDelegate::paint(painter, option, index);
    // The grid between rows and columns.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

void RecordCellDelegate::paintProgress(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    // The cell's own background and selection, without its text (the
    // delegate's own paint would fill the text in again).
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const QVariant fraction = index.data(RecordJobModel::ProgressFractionRole);
    if (fraction.isValid()) {
        QRect bar = option.rect.adjusted(2, 2, -2, -2);
        bar.setWidth(int(std::trunc(bar.width() * qBound(0.0, fraction.toDouble(), 1.0))));
        if (bar.width() > 0)
            painter->fillRect(bar, BarColor);
    }
    painter->save();
    const bool selected = opt.state & QStyle::State_Selected;
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter->restore();
}

// ---------------------------------------------------------------- the window

TMainRecordForm::TMainRecordForm(ProgramContext& context, QWidget* parent)
    : ZlvMainWindow(context, parent), FContext(context)
{
    setObjectName(QStringLiteral("MainRecordForm"));
    setWindowTitle(QStringLiteral("Zelvor Recorder"));
    resize(870, 309);
    FContext.WriteLog(QStringLiteral("START"));

    Jobs = new RecordJobModel(this);
    FSpeechModel = new AccessibleTextProxyModel(this);
    FSpeechModel->setSourceModel(Jobs);

    Tree = new QTreeView(this);
    Tree->setObjectName(QStringLiteral("Tree"));
    FSpeechModel->SetSender(Tree);
    Tree->setModel(FSpeechModel);
    Tree->setRootIsDecorated(false);
    Tree->setItemsExpandable(false);
    Tree->setUniformRowHeights(true);
    Tree->setSelectionMode(QAbstractItemView::SingleSelection);
    Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setAllColumnsShowFocus(true);
    Tree->header()->setSectionsMovable(true);
    Tree->header()->setStretchLastSection(false);
    Tree->setItemDelegate(new RecordCellDelegate(Tree));
    Tree->viewport()->installEventFilter(this);
    setCentralWidget(Tree);
    SetColumnWidths();

    FSpeech = new AccListSpeech(Tree);
    FSpeechModel->OnGetItemTextToSpeak = [this](QObject* sender, const QModelIndex& item, QString& text) {
        BuildAccessibleRowText(sender, item, text);
    };
    FSpeech->OnGetListTextToSpeak = [this](QObject* sender, QString& text) { TreeGetListTextToSpeak(sender, text); };

    actExit = new QAction(QString::fromUtf8("Завершить программу"), this);
    actExit->setObjectName(QStringLiteral("actExit"));
    connect(actExit, &QAction::triggered, this, &TMainRecordForm::RequestExit);
    addAction(actExit);
    // The tray menu's command is also the job list's context menu, which the
    // keyboard opens (Shift+F10, the menu key): the tray icon cannot be
    // reached from the keyboard.
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is made once: a screen reader asks after the command it
    // heard only once the focus has left the closed menu, and a menu made
    // for each opening would be gone by then (the command too, for every
    // menu that shows it).
    FListMenu = new QMenu(this);
    FListMenu->addAction(actExit);
    HighlightFirstCommandOnOpen(FListMenu);
    connect(Tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { FListMenu->exec(Tree->viewport()->mapToGlobal(at)); });

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        FTrayMenu = new QMenu(this);
        FTrayMenu->addAction(actExit);
        HighlightFirstCommandOnOpen(FTrayMenu);
        TrayIcon = new QSystemTrayIcon(QIcon(ApplicationIconPixmap()), this);
        TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
        TrayIcon->setToolTip(QStringLiteral("Zelvor Recorder"));
        TrayIcon->setContextMenu(FTrayMenu);
        connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                RunHandler([this] { TrayIconClick(); });
        });
        TrayIcon->show();
    }

    FormStorage1->OnStore = [this](TExRegIniFile& store, const QString& section) {
        SaveTreeColumnWidths(store, section, Tree);
    };
    FormStorage1->OnRestore = [this](TExRegIniFile& store, const QString& section) {
        RestoreTreeColumnWidths(store, section, Tree);
    };

    RunHandler([this] { LoadRecorderLanguage(QString()); });
    // A language chosen meanwhile in the main program: the job list and the
    // windows made from now on speak it.
    connect(new LanguageWatch(this), &LanguageWatch::Changed, this,
            [this] { RunHandler([this] { LoadRecorderLanguage(QString()); }); });
}

TMainRecordForm::~TMainRecordForm()
{
    FContext.WriteLog(QStringLiteral("EXIT"));
}

void TMainRecordForm::SetColumnWidths()
{
    for (int c = 0; c < RecordJobModel::ColumnCount; ++c)
        Tree->setColumnWidth(c, Columns[c].Width);
}

void TMainRecordForm::AddRecordingJob(const TRecordParameters& job)
{
    Q_ASSERT(QThread::currentThread() == thread());
    RecordJobRow row;
    row.Active = true;
    row.ReaderName = job.ReaderName;
    row.SlotText = QString::number(job.Slot);
    row.BookCount = job.BookCount;
    // The server stamps the job's StartTick on a clock of its own and adds
    // the row in the same call, moments later: the list measures the speed
    // on its own clock from here, so the two need no common origin.
    row.StartTick = Jobs->Clock();
    row.JobID = job.JobID;
    Jobs->AppendJob(row);
}

void TMainRecordForm::RemoveRecordingJob(const QString& jobId)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const int row = Jobs->FindJob(jobId);
    if (row >= 0)
        Jobs->RemoveRow(row);
}

void TMainRecordForm::UpdateRecordingJob(const QString& jobId, qint32 booksDone, qint64 totalBytes, qint64 bytesDone)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const int row = Jobs->FindJob(jobId);
    if (row >= 0)
        Jobs->UpdateRow(row, booksDone, totalBytes, bytesDone);
}

void TMainRecordForm::LoadRecorderLanguage(const QString& Language)
{
    // The column headers and the rows' spoken texts change with the language.
    AccessibleRelabel relabel(this);
    {
        TiniQuenbyLanguage language(GetLanguageFilePath());
        if (!Language.isEmpty())
            language.SetLanguage(Language);
        for (int c = 0; c < RecordJobModel::ColumnCount; ++c)
            Jobs->setHeaderData(c, Qt::Horizontal,
                                language.ReadText(QString::fromLatin1(Columns[c].Key), QStringLiteral(" ")),
                                Qt::DisplayRole);
        FLanguage = language.Language();
        // An older file without the key keeps the designed text.
        QStringList units;
        for (const char* key : {"RecSpeedBytes", "RecSpeedKilobytes", "RecSpeedMegabytes", "RecSpeedGigabytes"})
            units.append(language.ReadText(QLatin1String(key), QString()));
        Jobs->SetSpeedUnits(units);
        const QString nothing = language.ReadText(QStringLiteral("NothingSelectedAcc"), QString());
        FNothingSelected = nothing.isEmpty() ? QString::fromUtf8("Не выделено") : nothing;
        // The tray menu's and the list menu's one command.
        actExit->setText(language.ReadText(QStringLiteral("MainRecordForm.actExit.Caption"),
                                           QString::fromUtf8("Завершить программу")));
    }
    ApplyProgramLanguage(FLanguage);
    FContext.Texts().Load();
    Jobs->SetPlaceholderText(FContext.Texts().Text(QStringLiteral("ImportStrTasks")));
    FSpeech->SetAccessibleName(FContext.Texts().Text(QStringLiteral("ImportStrTasks")));
    FSpeech->Refresh();
}

void TMainRecordForm::BuildAccessibleRowText(QObject* Sender, const QModelIndex& Item, QString& Text)
{
    if (Sender != Tree || !Item.isValid())
        return;
    const LocalizedTexts& texts = FContext.Texts();
    const int row = Item.row();
    QList<SpokenColumn> columns;
    for (int c = 0; c < RecordJobModel::ColumnCount; ++c) {
        const QString caption = c == RecordJobModel::colProgress
                                    ? texts.Text(QStringLiteral("ImportProgressAcc"))
                                    : Jobs->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        columns.append({caption, Jobs->CellText(row, c)});
    }
    Text += SpokenRowText({QString::number(row + 1) + u' ' + texts.Text(QStringLiteral("ImportFromStrAcc")) + u' ' +
                           QString::number(Jobs->rowCount())},
                          columns);
}

void TMainRecordForm::TreeGetListTextToSpeak(QObject* Sender, QString& Text)
{
    Q_UNUSED(Text)
    // The list is named by its caption (AccessibleName); with no job row
    // current, its description says so.
    if (Sender == Tree)
        Tree->setAccessibleDescription(Tree->currentIndex().isValid() ? QString() : FNothingSelected);
}

void TMainRecordForm::RequestExit()
{
    FExit = true;
    close();
}

void TMainRecordForm::MinimizeToTray()
{
    if (TrayIcon)
        hide();
    else
        ShowMinimizedWindow(*this);
}

void TMainRecordForm::ApplicationEventsException(const std::exception& e)
{
    FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
}

void TMainRecordForm::RunHandler(const std::function<void()>& handler)
{
    // Nothing a handler raises may reach the event loop: it would end the
    // program, and every recording running in it.
    try {
        handler();
    } catch (const std::exception& e) {
        ApplicationEventsException(e);
    }
}

void TMainRecordForm::TrayIconClick()
{
    RunHandler([this] {
        if (FContext.Language().compare(FLanguage, Qt::CaseInsensitive) != 0) {
            if (FContext.HasOptions())
                FContext.Settings().LoadSettings();
            LoadRecorderLanguage(QString());
        }
    });
    showNormal();
    raise();
    activateWindow();
}

void TMainRecordForm::closeEvent(QCloseEvent* event)
{
    if (!FExit) {
        event->ignore();
        // After the close is refused, as a posted minimize came after it.
        QTimer::singleShot(0, this, &TMainRecordForm::MinimizeToTray);
        return;
    }
    FContext.WriteLog(QStringLiteral("Finishing program"));
    ZlvMainWindow::closeEvent(event);
    if (TrayIcon)
        TrayIcon->hide();
    Q_EMIT Exiting();
}

void TMainRecordForm::changeEvent(QEvent* event)
{
    ZlvMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !FActivated)
        TntFormActivate();
    // A minimized window leaves the task bar for the tray.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayIcon)
        QTimer::singleShot(0, this, &QWidget::hide);
}

void TMainRecordForm::ShowAside()
{
    // Never activated, so it takes no focus from the window the librarian
    // works in, and a screen reader hears nothing of it: with a tray the
    // window is not shown at all, without one it waits minimized on the task
    // bar.
    FActivated = true;
    SetColumnWidths();
    if (TrayIcon)
        return;
    setAttribute(Qt::WA_ShowWithoutActivating);
    ShowMinimizedWindow(*this);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void TMainRecordForm::TntFormActivate()
{
    FActivated = true;
    // The widths restored from the state file give way to the designed ones.
    SetColumnWidths();
    if (StartInTray)
        QTimer::singleShot(0, this, &TMainRecordForm::MinimizeToTray);
}

bool TMainRecordForm::eventFilter(QObject* watched, QEvent* event)
{
    // A click beside the rows clears the selection.
    if (watched == Tree->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!Tree->indexAt(mouse->position().toPoint()).isValid())
            Tree->clearSelection();
    }
    // Shift+F10 opens the list's context menu as the menu key does in every
    // window of the programs (the accessible controls' menu keys).
    return ZlvMainWindow::eventFilter(watched, event);
}
