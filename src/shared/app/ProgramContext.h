#pragma once
// What a program has once: its name, its log, the prompt service, the
// localized texts of its language, the removable-media service, its
// single-instance place, its windows' state file and the settings object. One context is made in each program's main
// and handed to the windows, the recorder server, the import engine and the worker threads; tests make one with fakes.
// Nothing here is reachable without the context.

#include "shared/base/LogUtils.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/options/Options.h"

#include <QSize>
#include <QString>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class PromptService;
class RemovableMediaService;
class SingleInstance;

// Who the program is.
struct ProgramIdentity {
    QString Name;    // "Zelvor": the application name and the log "Zelvor.log"
    QString BusName; // "org.varnholt.Zelvor": its single-instance place
    QString Title;   // its shown name when the language file names none
    // The language file's key of its shown name (its main window's caption),
    // as the librarian reads it in the chosen language; empty: Title.
    QString TitleKey = {};
};

// The program's shown name in the language chosen now: the title of its
// message boxes and its about window.
QString ProgramTitle(const ProgramIdentity& identity);

// Where the program's windows keep their placement (TFormStorage).
struct WindowStateSettings {
    QString FileName; // the window-state file
    // The screen size that names the placement key; invalid: the primary
    // screen's (tests, or a program that wants one size for all).
    QSize ScreenSize;
    // Where an error while saving goes (the window still closes); empty: the
    // program's log gets "Exception: " and the text.
    std::function<void(const std::exception&)> OnError;
};

// The parts of the machine a program reads that tests put somewhere else.
struct ProgramEnvironment {
    // Root of the mount table ("/proc/self/mountinfo" below it) and of sysfs;
    // empty for the machine's own.
    QString SystemRoot;
    // How long one storage check may take before the storage counts as
    // unreachable (a hung network mount must not freeze the start).
    int StorageCheckTimeoutMs = 15000;
};

// Where a program finds sysfs and the mount table: the machine's own unless
// the settings file names another root ([Recorder] SystemRoot: a test rig, a
// container). Read once at the start, before the settings load checks the
// storages' volumes and before the first card is looked for.
void ApplySystemRoot(ProgramContext& context);

// The librarian's text of an error in the language of Texts: errors of
// databases and files and LocalizedError are worded by the language file,
// any other as ExceptionText. For a thread that holds the texts only.
QString UserErrorText(const LocalizedTexts& texts, const std::exception& e);

class ProgramContext
{
public:
    // Without a removable-media service the machine's own is made on first
    // use (UDisks2 on the system bus).
    ProgramContext(ProgramIdentity identity, std::shared_ptr<PromptService> prompts,
                   std::shared_ptr<RemovableMediaService> removableMedia = {}, ProgramEnvironment environment = {});
    ~ProgramContext();
    ProgramContext(const ProgramContext&) = delete;
    ProgramContext& operator=(const ProgramContext&) = delete;

    const ProgramIdentity& Identity() const { return FIdentity; }
    const ProgramEnvironment& Environment() const { return FEnvironment; }
    // Tests move the machine's parts while a program runs (a mount that
    // hangs and comes back).
    ProgramEnvironment& Environment() { return FEnvironment; }

    const ProgramLog& Log() const { return FLog; }
    void WriteLog(const QString& text) const { FLog.Write(text); }

    // May be used from any thread (the service hands questions to the GUI
    // thread itself).
    PromptService& Prompts() const { return *FPrompts; }

    // The localized texts of the program's language; loaded by the settings
    // object, readable from any thread.
    LocalizedTexts& Texts() { return FTexts; }
    const LocalizedTexts& Texts() const { return FTexts; }

    RemovableMediaService& RemovableMedia();

    // The language chosen in the language file, read now.
    QString Language() const;

    // The single-instance place under Identity().BusName, made on first use.
    // Main thread only.
    SingleInstance& Instance();

    // Asked when the settings cannot be loaded at the start, with the
    // settings object made but not loaded (Settings() answers): true when the
    // librarian changed the settings, and the load is tried again.
    using SettingsRepair = std::function<bool(ProgramContext&)>;

    // Creates the settings object (after making sure the user has a language
    // file). On failure the reason is logged ("LoadSettings failed: " and the
    // text) and shown unless it already was; then Repair, when given, may
    // mend the settings and the load runs again. Without a mend the result
    // is false: the program then ends with SettingsNotLoadedExitCode. Main
    // thread only.
    bool CreateOptionsAtStart(Options::StartupCallback startupCallback = {}, const SettingsRepair& repair = {});
    bool HasOptions() const { return FOptions != nullptr; }
    // Logs and shows why the settings cannot be kept, as a failed load is
    // ("LoadSettings failed: " and the text); the program then ends with
    // SettingsNotLoadedExitCode. For a start-up step outside the settings
    // object that writes the settings folder (the language file's merge).
    void ReportSettingsNotLoaded(const std::exception& e);
    // The settings object; throws ZelvorError before CreateOptionsAtStart
    // succeeded.
    Options& Settings();

    // The window-state store of the program's windows; the state file is
    // "state.ini" of the settings folder unless the program names another.
    WindowStateSettings& WindowStates() { return FWindowStates; }
    const WindowStateSettings& WindowStates() const { return FWindowStates; }

    // The librarian's text of an error in the program's language
    // (UserErrorText with the program's texts).
    QString UserText(const std::exception& e) const;

    // The thread that made the context: the program's GUI thread.
    QThread* MainThread() const { return FMainThread; }

private:
    ProgramIdentity FIdentity;
    ProgramEnvironment FEnvironment;
    ProgramLog FLog;
    LocalizedTexts FTexts;
    WindowStateSettings FWindowStates;
    std::shared_ptr<PromptService> FPrompts;
    std::shared_ptr<RemovableMediaService> FRemovableMedia;
    std::once_flag FRemovableMediaMade;
    std::unique_ptr<SingleInstance> FInstance;
    std::unique_ptr<Options> FOptions;
    QThread* FMainThread;
};
