#pragma once
// The main program's main window: the catalogue and bucket trees in two
// roll-out panes, the detail list and the annotation above them, and every
// command of the program as an action. Each action's handler runs through
// RunAction, which logs and shows what it raises (the program goes on).
// Actions whose work is not connected yet stay disabled; ConnectAction gives
// one its handler and enables it.

#include "main/RecorderConnection.h"
#include "shared/ui/FormBase.h"
#include "shared/ui/options/OptionsForm.h"

#include <QPointer>
#include <QStyle>

#include <functional>
#include <memory>

class BucketRecording;
class BookActions;
enum class ImportCommand;
class BookEditRecord;
class CatalogueViews;
class HelpMenu;
class MainBucket;
class PlayerSink;
class QActionGroup;
class QMenu;
class QSplitter;
class QToolBar;
class QTreeView;
class RollOutPanel;
class StatisticsActions;
class TAccTntListView;
class TAccTntMemo;
class TGraphPlayer;
class TZLVMainForm;

// What the window reaches outside the process, and the clock and exit of the
// start-up, so that tests put fakes in their place.
struct MainFormServices {
    std::unique_ptr<RecorderConnection> Recorder;
    std::function<void()> StartImport;
    // Milliseconds of a steady clock.
    std::function<qint64()> NowMs;
    // Runs Work after Ms milliseconds in the GUI thread.
    std::function<void(int ms, std::function<void()> work)> After;
    // Ends the program with the code (the event loop returns it).
    std::function<void(int code)> ExitProgram;
    std::function<std::unique_ptr<PlayerSink>()> MakePlayerSink;
    // The settings window, modal, opened on Page: what OK changed, nothing
    // after Cancel. Without one the options action stays disabled.
    std::function<std::optional<OptionsChanges>(TZLVMainForm& form, ProgramContext& context, OptionsPage page)>
        ShowOptions;
    // Ends the running import program and starts it again (it reads the
    // settings only at its start).
    std::function<void()> RestartImport;
    // Starts the import program when it does not run, then sends it the
    // command. Without one the import actions stay disabled.
    std::function<void(ImportCommand command)> CommandImport;
    // The book card editor on an opened row, modal: its dialog result.
    // Without one the window shows TLibraryEditForm.
    std::function<int(BookEditRecord& record)> EditBook;
};

// The session bus recorder, the import program beside this one, the steady
// clock, Qt timers, the event loop's exit and the media player.
MainFormServices DefaultMainFormServices();

// The splash stays up at least this long after the windows began to be
// localized, so that it can be read.
inline constexpr int MinimumSplashMs = 2000;

// A stored pane fraction: "." and "," both count as the decimal separator
// (the file may come from a system that wrote either); 0 for a missing value
// or text that is no number.
double ReadStoredFraction(const QString& text);

class TZLVMainForm : public ZlvMainWindow
{
    Q_OBJECT
public:
    TZLVMainForm(ProgramContext& context, MainFormServices services, QWidget* parent = nullptr);
    ~TZLVMainForm() override;

    // ---- panes ----
    QToolBar* ToolBar;
    TAccTntListView* DetailedView;
    TAccTntMemo* AnnotationWindow;
    QSplitter* Splitter3;    // detail list | annotation
    QSplitter* PaneSplitter; // its handles are Splitter1 and Splitter2
    RollOutPanel* SimpleViewRollOut;
    QTreeView* SimpleViewNew;
    RollOutPanel* SimpleViewBucketRollOut;
    QTreeView* SimpleViewBucketNew;

    // ---- actions ----
    QAction* ActionBucketAdd;
    QAction* ActionDelItem;
    QAction* ActionClearCart;
    QAction* ActionRecBucket;
    QAction* ActionEdit;
    QAction* ActionDelRecord;
    QAction* ActionPlay;
    QAction* ActionOptions;
    QAction* ActionSearch;
    QAction* ActionExit;
    QAction* ActionImportXML;
    QAction* ActionImport;
    QAction* ActionImportM3U;
    QAction* ActionImportFile;
    QAction* ActionImportFTP;
    QAction* ActionExportXML;
    QAction* ActionExportBasketXML;
    QAction* actDiplicateGUIDSearch;
    QAction* actDiplicateTitleSearch;
    QAction* actDiplicateSizeSearch;
    QAction* ActionCartToZLS;
    QAction* ActionZLSToCart;
    QAction* ActionCartToXML;
    QAction* ActionShowStatistic;
    QAction* ActionUserStatistics;
    QAction* ActionNewUser;
    QAction* ActionEditUser;
    QAction* ActionDeleteUser;
    QAction* ActionExportToExcel;
    QAction* ActionPrevievFile;
    QAction* ActionMoveToDetailedView;
    QAction* ActionMoveToAnnotation;
    QAction* ActionMoveToSimpleView;
    QAction* ActionMoveToSimpleViewBucket;
    // Menu entries without an action of the list.
    QAction* mnuOptionsWizard;
    QAction* GetFirmwareNode;
    QAction* HelpNode;
    QAction* VideoHelpNode;
    QAction* AboutNode;

    QMenu* mnuFile;
    QMenu* mnuDataBase;
    QMenu* mnuSearchDouble;
    QMenu* mnuCart;
    QMenu* mnuUsers;
    QMenu* mnuHelp;
    QMenu* PopupMenu;

    // Gives Action its handler (run through RunAction) and enables it; the
    // action's "Connected" property tells rules that enable it later that it
    // has work.
    void ConnectAction(QAction* action, std::function<void()> handler);
    // Runs Work; what it raises goes to ApplicationEvents1Exception.
    void RunAction(const std::function<void()>& work);
    // The program-wide error handler: logs "ApplicationEventsException: "
    // with the text and shows the text.
    void ApplicationEvents1Exception(const std::exception& e);

    // The first showing's work: recorder, import program, language, the
    // catalogue, and the splash released after MinimumSplashMs.
    void FormShow();
    // The splash status of the settings load (an empty text is ignored).
    void ShowSplashStatus(const QString& text);
    // The small picture of an action, as the splash shows it.
    static QPixmap ImageOf(const QAction* action);
    // Shows or hides the "Base" column (4) of both trees.
    void ShowBaseColumn(bool show);

    // Windows localized with this one (the progress window, the annotation
    // editor, ...).
    void AddLocalizedWindow(QWidget* window);
    // Puts the texts of Language on this window and every localized one.
    void LocalizeForms(const QString& language);
    // The catalogue, bucket, detail and annotation panes' contents.
    CatalogueViews* Views;
    // The bucket tree's commands and summary.
    MainBucket* Bucket() const { return FBucket; }
    // The statistics, reader and catalogue-export commands.
    StatisticsActions* Statistics = nullptr;
    // The help menu's commands and the about window.
    HelpMenu* Help = nullptr;
    // Lists the whole catalogue: the views' LoadCatalogue (tests put their
    // own in its place).
    std::function<void()> OnLoadCatalogue;
    // The record action's work.
    BucketRecording* RecordBucket() const { return FRecordBucket; }

    // A recording or a bucket copy runs: the window does not close.
    bool Busy() const { return FBusy; }
    void SetBusy(bool busy) { FBusy = busy; }
    // An in-process recording or the bucket's XML folder copy runs: besides
    // being busy, the window turns off every action that changes the
    // catalogue, the readers, the settings or the bucket (and the two runs
    // themselves) until it ends; searching, reading, playing and the
    // progress window's Cancel stay. Each action's own rule holds again
    // afterwards, with whatever it decided meanwhile.
    void SetCopyRunning(bool running);
    bool CopyRunning() const;

    QString TempDir() const { return FTempDir; }
    TGraphPlayer* Player() const { return FPlayer.get(); }
    RecorderConnection* Recorder() const { return FServices.Recorder.get(); }

    double AnnotationRatio() const { return FAnnotationRatio; }
    double CatalogueRatio() const { return FCatalogueRatio; }
    double BucketRatio() const { return FBucketRatio; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createPanes();
    void createActions();
    void createMenus();
    void createViews();
    QAction* makeAction(const char* name, const char* category, const QKeySequence& shortcut, const QString& caption,
                        QStyle::StandardPixmap icon);
    void FormCreate();
    void FormResize();
    void FormStorage1Store(TExRegIniFile& store, const QString& section);
    void FormStorage1Restore(TExRegIniFile& store, const QString& section);
    void Splitter1Moved();
    void Splitter2Moved();
    void Splitter3Moved();
    void foldPane(int pane);
    void setPaneHeight(int pane, int height);
    void setAnnotationWidth(int width);
    void ScreenActiveControlChange();
    bool connectRecorder();
    void releaseSplashWhenShownLongEnough(qint64 t0);

    ProgramContext& FContext;
    MainFormServices FServices;
    std::unique_ptr<TGraphPlayer> FPlayer;
    BookActions* FBookActions = nullptr;
    MainBucket* FBucket = nullptr;
    BucketRecording* FRecordBucket = nullptr;
    QList<QPointer<QWidget>> FLocalizedWindows;
    QActionGroup* FChangingActions = nullptr;
    bool FBusy = false;
    bool FShown = false;
    QString FTempDir;
    double FAnnotationRatio = 0;
    double FCatalogueRatio = 0;
    double FBucketRatio = 0;
};
