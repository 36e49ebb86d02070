#pragma once
// TMainImportForm: the import program's one window. It shows the queue as a
// tree of three groups, offers the source, start, stop and FTP commands,
// lives in the tray (closing it only hides it), obeys the commands other
// programs send over the bus, and owns the engine that does the work in its
// own thread. Every way out (the window's close command, the tray menu, the
// bus's Quit, SIGTERM, the end of the desktop session) goes through Shutdown.

#include "ImportCommands.h"
#include "ImportRunner.h"
#include "ImportTaskTree.h"
#include "shared/base/Prompts.h"
#include "shared/ui/FormBase.h"

#include <QPointer>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTreeView>

#include <functional>
#include <memory>

class Database;
class QueueDatabase;
class ProgramContext;
class TAboutForm;
class QAction;
class QMenu;
class QPushButton;
class QTimer;
class AccListSpeech;
class AccStatusLabel;

// The queue's view. A screen reader knows it by its fixed name while it
// speaks the current task as the focused row; the arrow keys go from task to
// task, past the group and server rows that only hold them.
class ImportTaskView : public QTreeView
{
    Q_OBJECT
    Q_PROPERTY(QString AccessibleName READ AccessibleName WRITE SetAccessibleName)
public:
    explicit ImportTaskView(QWidget* parent = nullptr);

    QString AccessibleName() const;
    void SetAccessibleName(const QString& name);

    void setModel(QAbstractItemModel* model) override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    AccListSpeech* FSpeech;
};

class TMainImportForm : public ZlvMainWindow
{
    Q_OBJECT
public:
    using EngineFactory = std::function<std::unique_ptr<ImportRunner>(ProgramContext&)>;

    // What later parts of the program plug in (the sources, the FTP
    // dialogs and downloads, the schedule dialog, the free-space monitors).
    // Each does nothing until it is set.
    struct Hooks {
        std::function<void()> ImportXml, ImportFolder, ImportPlaylist, ImportFileList, ExportSearchToXml;
        std::function<void()> ImportFtp, FtpOptions, Schedule;
        std::function<void()> StartFtpDownloads, StopFtpDownloads, FreeMonitors;
        // Stops the download of a task that is about to be deleted and waits
        // until it has let go of its files; throws when it did not.
        std::function<void(const QString& guid)> StopFtpTask;
        // Whether the task's download runs now.
        std::function<bool(const QString& guid)> FtpDownloading;
        // The bytes waiting for the storages changed (rows added, deleted, resumed).
        std::function<void()> PendingSizesChanged;
    };

    TMainImportForm(ProgramContext& context, EngineFactory makeEngine, QWidget* parent = nullptr);
    ~TMainImportForm() override;

    Hooks OnHooks;

    // The first part of the first activation: opens the queue database and
    // creates the engine. Throws when either fails (the program then shows
    // the error and ends). Bus commands are ignored until this succeeded.
    void CreateEngine();
    // The rest of it: fills the three groups, cleans the task folders, goes
    // to the tray when StartHidden ("-m"), else shows the window; then the
    // autostart check and the focus on the first task.
    void FinishActivation(bool startHidden);

    // Carries out one command of another program.
    void ExecuteCommand(ImportCommands::Command command);

    bool Exiting() const { return FExiting; }

    // Brings the window back from the tray or the task bar to the front.
    void RestoreFromTray();
    void HideToTray();

    // The button and menu commands.
    void bnStartClick(QObject* sender);
    void bnStopClick();
    void bnDeleteAllDoneClick();
    void pmDeleteTaskClick();
    void pmDeleteDoneClick();
    void pmResumeErrorTaskClick();
    // Moves the focused task one place up or down (actTaskUp, actTaskDown).
    void MoveTask(bool up);
    bool CanMoveTask(bool up) const;
    void actCloseExecute();
    void AutoStartCheck();

    // Group reloads (each shows an error box when the queue cannot be read).
    void ReloadLocal();
    void ReloadFtp();
    void ReloadFinished();
    void ReloadAll();

    ImportTaskTree& TaskTree() { return *FTree; }
    QTreeView* Tree() const { return FTreeView; }
    ImportRunner* Engine() const { return FEngine.get(); }
    QAction* actClose() const { return FActClose; }
    // The about box of the tray menu's N3.
    TAboutForm* AboutForm() const { return FAboutForm; }
    void N3Click();
    QTimer* ScheduleTimer() const { return FScheduleTimer; }
    QSystemTrayIcon* TrayIcon() const { return FTrayIcon; }
    // A processing run goes on (bnStart disabled, bnStop enabled).
    bool Processing() const;
    // The status line at the window's foot: what the program has to tell
    // while no tray can (a run paused for room), spoken as it changes. A
    // run's start clears it; empty, the line is not shown.
    void ShowStatus(const QString& text);
    AccStatusLabel* StatusLine() const { return FStatus; }

public Q_SLOTS:
    // The one way out: marks the program as exiting, logs "Finishing
    // program", stops the engine and waits for its thread, lets go of the
    // tray and the downloads, closes the window and ends the event loop.
    // Safe to call twice.
    void Shutdown();

Q_SIGNALS:
    // Shutdown has done its work; the event loop ends next.
    void Finished();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createTray();
    QPushButton* addButton(const char* name, const QString& caption, QWidget* panel);
    void runHook(const std::function<void()>& hook);
    void importThenQueue(const std::function<void()>& source);
    void importFtp();
    // Runs a command that opens dialogs (a source, the FTP import); while one
    // runs, another only brings its dialog forward and returns false.
    bool runDialogCommand(const std::function<void()>& command);
    void bringDialogForward();
    void focusTask(const QModelIndex& sourceIndex);
    // The GUIDs of the local and FTP tasks the tree shows.
    QSet<QString> queuedTasks() const;
    // Focuses the first local or FTP task that is not in QueuedBefore.
    void focusNewTask(const QSet<QString>& queuedBefore);
    void moveBetweenGroups(bool down);
    void onRunFinished();
    bool readStopped() const;
    int readSetting(const QString& key) const; // of the [Import] section
    void writeStopped(bool stopped);
    QModelIndex focusedTask() const;
    void showTreeMenu(const QPoint& at);
    void deleteTempImport();
    void resizeToShowAllColumns();
    void applyLanguage();
    // Takes over a language chosen meanwhile in the main program.
    void followLanguage();
    void stopTask(const QString& guid);
    QModelIndex neighbour(const QModelIndex& task, bool up) const;

    ProgramContext& FContext;
    EngineFactory FMakeEngine;
    // The queue's operations, and the window's own connection for reading
    // the groups.
    std::unique_ptr<QueueDatabase> FQueueOps;
    std::unique_ptr<Database> FQueue;
    std::unique_ptr<ImportRunner> FEngine;
    ImportTaskTree* FTree;
    ImportTaskView* FTreeView;
    QPushButton* FbnStart;
    QPushButton* FbnStop;
    AccStatusLabel* FStatus;
    QAction* FActClose;
    QAction* FActHide;
    QAction* FActTaskUp;
    QAction* FActTaskDown;
    QSystemTrayIcon* FTrayIcon = nullptr;
    TAboutForm* FAboutForm = nullptr;
    QMenu* FPopupMenu;
    QMenu* FTasksPopupMenu;
    QMenu* FDonePopupMenu;
    QMenu* FDoneErrorPopupMenu;
    QTimer* FScheduleTimer;
    QString FLanguage; // the language the window's texts are in
    bool FExiting = false;
    bool FShutDown = false;
    bool FAutoStartBusy = false;
    OneAtATime FDialogCommand;
};
