#pragma once
// The recorder's main window: it lives in the notification area and lists the
// recording jobs that run, one row each (reader, slot, percent done, size,
// books, speed, time left), below a grey placeholder row. The server adds and
// removes rows, the recording threads update them through the GUI thread.
// Closing the window only minimizes it; the program ends through the tray
// menu's exit command or RequestExit (the bus's Quit).

#include "recorder/RecordParameters.h"
#include "shared/ui/FormBase.h"

#include <QAbstractTableModel>
#include <QList>
#include <QLocale>
#include <QStyledItemDelegate>

#include <exception>
#include <functional>

class AccListSpeech;
class AccessibleTextProxyModel;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QTreeView;

// The job list's clock: monotonic milliseconds, cut to 32 bits; differences
// stay right across the wrap-around.
quint32 RecorderTickCount();

// "1000 b/s", "1,50 Kb/s", "3,00 Mb/s", "1,00 Gb/s": two decimals with the
// decimal separator of the given locale (the system's by default).
QString FormatSpeed(qint64 bytesPerSecond, const QLocale& locale = QLocale::system());
// The same with the language file's unit texts: Units holds the formats of
// bytes ("%d b/s"), kilobytes, megabytes and gigabytes ("%s Kb/s": the
// number with its two decimals); a blank or unfit one falls back to the
// designed text.
QString FormatSpeed(qint64 bytesPerSecond, const QStringList& units, const QLocale& locale);
// "h:mm:ss", hours unpadded.
QString FormatDuration(quint32 seconds);

// One row of the job list.
struct RecordJobRow {
    bool Active = false; // false for the placeholder row
    QString ReaderName;
    QString SlotText;
    qint32 BookCount = 0;
    qint32 BooksDone = 0;
    quint32 StartTick = 0; // on the list's clock, when the row was added
    qint64 TotalBytes = 0;
    qint64 BytesDone = 0;
    QString JobID;
};

// The rows of the job list: the placeholder first, then one per job. Cell
// texts are made when asked, so speed and time left follow the clock.
class RecordJobModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { colReader, colSlot, colProgress, colSize, colBookNum, colSpeed, colRemain, ColumnCount };
    // The share done, 0..1, of a row (the progress bar's length).
    static constexpr int ProgressFractionRole = Qt::UserRole + 1;

    explicit RecordJobModel(QObject* parent = nullptr);

    // Milliseconds now, on the clock of the rows' StartTick.
    std::function<quint32()> Clock = RecorderTickCount;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const RecordJobRow& Row(int row) const { return FRows.at(row); }
    void SetPlaceholderText(const QString& text);
    // The unit texts of the speed column (see FormatSpeed).
    void SetSpeedUnits(const QStringList& units);
    void AppendJob(const RecordJobRow& row);
    // The first job row with this JobID (case-insensitive), -1 when none.
    int FindJob(const QString& jobId) const;
    void RemoveRow(int row);
    void UpdateRow(int row, qint32 booksDone, qint64 totalBytes, qint64 bytesDone);

    QString CellText(int row, int column) const;

private:
    // Bytes per second of a job so far; 0 before any time has passed.
    double Speed(const RecordJobRow& row) const;

    QList<RecordJobRow> FRows;
    QStringList FHeaders;
    QStringList FSpeedUnits;
};

// Draws the cells with a grid between them, and the progress column as a
// green bar over the cell with the percent text centred on it.
class RecordCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintProgress(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

class TMainRecordForm : public ZlvMainWindow, public RecordingJobList
{
    Q_OBJECT
public:
    explicit TMainRecordForm(ProgramContext& context, QWidget* parent = nullptr);
    ~TMainRecordForm() override;

    // RecordingJobList
    void AddRecordingJob(const TRecordParameters& job) override;
    void RemoveRecordingJob(const QString& jobId) override;
    void UpdateRecordingJob(const QString& jobId, qint32 booksDone, qint64 totalBytes, qint64 bytesDone) override;

    // Reads the column headers and the localized texts again; a language
    // that is not empty becomes the language file's current one first.
    void LoadRecorderLanguage(const QString& Language);

    // Ends the program's window for good (the bus's Quit).
    void RequestExit();

    // The list's spoken texts: the row's place among the rows and every
    // column's header and cell; the list itself says when no row is current.
    void BuildAccessibleRowText(QObject* Sender, const QModelIndex& Item, QString& Text);
    void TreeGetListTextToSpeak(QObject* Sender, QString& Text);

    // Puts the window aside as the recorder starts, as its first activation
    // would, without showing or activating it.
    void ShowAside();

    // Where closing and minimizing put the window: into the notification
    // area when the desktop has one, else onto the task bar.
    void MinimizeToTray();
    // The tray icon was clicked: a language switched in the main program
    // since is taken over, and the window comes back.
    void TrayIconClick();

    // The recorder's handler for what a window handler raises: logged as
    // "Exception: " and its text, without a box. The program and its running
    // jobs go on.
    void ApplicationEventsException(const std::exception& e);
    // Runs Handler; what it raises goes to ApplicationEventsException.
    void RunHandler(const std::function<void()>& handler);

    bool HasTray() const { return TrayIcon != nullptr; }

    // The window goes into the tray (minimized without one) when it is first
    // activated, as the recorder starts; a window shown to be looked at, as
    // by the screen-reader checks, stays.
    bool StartInTray = true;

    QTreeView* Tree;
    RecordJobModel* Jobs;
    QAction* actExit;
    QSystemTrayIcon* TrayIcon = nullptr; // none on a desktop without a tray

Q_SIGNALS:
    // The window closed for good: the program ends.
    void Exiting();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TntFormActivate();
    void SetColumnWidths();

    ProgramContext& FContext;
    AccessibleTextProxyModel* FSpeechModel;
    AccListSpeech* FSpeech;
    QMenu* FTrayMenu = nullptr;
    QMenu* FListMenu = nullptr;
    QString FLanguage;        // the language the texts were last read in
    QString FNothingSelected; // spoken with no job row focused
    bool FExit = false;
    bool FActivated = false;
};
