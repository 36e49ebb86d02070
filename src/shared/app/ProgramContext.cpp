/*
 * Holds the program-wide services and makes them on first use. The removable-media service may be
 * made from any thread, behind call_once; the single-instance object may be made only on the main
 * thread. The settings are loaded at start-up, reported and optionally repaired. Exceptions are
 * turned into text in the user's language. UserErrorText picks the wording by exception type and
 * calls itself again for each unreachable storage's reason. FileErrorText joins a sentence for the
 * failed action with a line for the common errno reasons.
 */
#include "shared/app/ProgramContext.h"

#include "shared/base/Exceptions.h"
#include "shared/base/FileSystem.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/BookRecordset.h"
#include "shared/db/Database.h"
#include "shared/devices/RemovableMedia.h"
#include "shared/ini/IniFilesW.h"
#include "shared/ipc/SingleInstance.h"
#include "shared/lang/Language.h"
#include "shared/lang/MessageText.h"

#include <cerrno>

ProgramContext::ProgramContext(ProgramIdentity identity, std::shared_ptr<PromptService> prompts,
                               std::shared_ptr<RemovableMediaService> removableMedia, ProgramEnvironment environment)
    : FIdentity(std::move(identity)), FEnvironment(std::move(environment)),
      FLog(FIdentity.Name + QStringLiteral(".log")), FPrompts(std::move(prompts)),
      FRemovableMedia(std::move(removableMedia)), FMainThread(QThread::currentThread())
{
    // Without a given prompt service an unattended one that writes to the log is used, so
    // Prompts() always has a service to return.
    if (!FPrompts)
        FPrompts = std::make_shared<UnattendedPromptService>(FLog);
    // The user's own state file: beside the executable it would be shared
    // by every user (and by parallel test runs) and, installed, not writable.
    FWindowStates.FileName = GetStateFilePath();
}

// The settings object goes first: its shared-block listener may still log.
ProgramContext::~ProgramContext()
{
    // Resetting in the body runs before any member is destroyed, so the log, the texts and the
    // services still exist while the settings object ends.
    FOptions.reset();
}

RemovableMediaService& ProgramContext::RemovableMedia()
{
    // Worker threads choose cards too: the first caller makes the service.
    std::call_once(FRemovableMediaMade, [this] {
        // A service given to the constructor is kept. Otherwise the system one is made with
        // SystemRoot as read at this first call, or "/" when it is empty, so ApplySystemRoot must
        // run before.
        if (!FRemovableMedia)
            FRemovableMedia = std::make_shared<SystemRemovableMedia>(
                FTexts, FLog, QDBusConnection::systemBus(),
                FEnvironment.SystemRoot.isEmpty() ? QStringLiteral("/") : FEnvironment.SystemRoot);
    });
    return *FRemovableMedia;
}

void ApplySystemRoot(ProgramContext& context)
{
    // An empty or missing [Recorder] SystemRoot leaves the environment as it is.
    const QString root =
        TIniFileW(Options::GetIniFileName()).ReadString(QStringLiteral("Recorder"), QStringLiteral("SystemRoot"), {});
    if (!root.isEmpty())
        context.Environment().SystemRoot = root;
}

QString ProgramContext::Language() const
{
    // The language file is read again on every call; nothing is cached.
    return TiniQuenbyLanguage(GetLanguageFilePath()).Language();
}

SingleInstance& ProgramContext::Instance()
{
    Q_ASSERT(QThread::currentThread() == FMainThread);
    // Made on the first call without a lock, which is why the method asserts the main thread.
    if (!FInstance)
        FInstance = std::make_unique<SingleInstance>(FIdentity.BusName, FLog);
    return *FInstance;
}

bool ProgramContext::CreateOptionsAtStart(Options::StartupCallback startupCallback, const SettingsRepair& repair)
{
    Q_ASSERT(QThread::currentThread() == FMainThread);
    // The language file must exist before the settings object is made, since that object loads the
    // texts.
    EnsureLanguageFile();
    try {
        // DeferFirstLoad makes the object without loading it, so after a failed load Settings()
        // still answers for the repair callback.
        FOptions = std::make_unique<Options>(*this, std::move(startupCallback), Options::DeferFirstLoad{});
    } catch (const std::exception& e) {
        ReportSettingsNotLoaded(e);
        return false;
    }
    // Each failed load is reported and then repair is asked; true tries the load again, while
    // false or no repair ends the loop.
    for (;;) {
        try {
            FOptions->LoadAtStart();
            return true;
        } catch (const std::exception& e) {
            ReportSettingsNotLoaded(e);
        }
        // A folder that cannot be reached would stop every start until the
        // settings file is edited by hand.
        if (!repair || !repair(*this))
            break;
    }
    // Dropping the object after the last failure makes HasOptions false and Settings() throw.
    FOptions.reset();
    return false;
}

void ProgramContext::ReportSettingsNotLoaded(const std::exception& e)
{
    // SettingsNotLoaded carries its own message and a Shown flag; a message already shown is only
    // logged.
    if (const auto* notLoaded = dynamic_cast<const SettingsNotLoaded*>(&e)) {
        WriteLog(QStringLiteral("LoadSettings failed: ") + notLoaded->Message());
        if (!notLoaded->Shown)
            ShowError(Prompts(), notLoaded->Message());
        return;
    }
    // Any other exception logs the full ExceptionLogText but shows the user's language text.
    WriteLog(QStringLiteral("LoadSettings failed: ") + ExceptionLogText(e));
    ShowError(Prompts(), UserText(e));
}

namespace
{

// A file that could not be opened, read, written, made, deleted, renamed,
// flushed, replaced or copied, told in the chosen language; the system's own
// reason (English) stays in the log, only the common ones are put in words.
QString FileErrorText(const LocalizedTexts& texts, const FileSystemError& error)
{
    QString text;
    // The first switch picks the sentence for the action, and the second adds a line for the errno
    // reason. For example, Write with ENOSPC gives the write sentence with the path, a line break
    // and the disk-full line.
    switch (error.Action()) {
    case FileAction::Open:
        text = MessageText(texts, QStringLiteral("FileErrors.CantOpen"), QStringLiteral("Не удалось открыть файл %s"),
                           {error.Path()});
        break;
    case FileAction::Write:
        text = MessageText(texts, QStringLiteral("FileErrors.CantWrite"), QStringLiteral("Не удалось записать файл %s"),
                           {error.Path()});
        break;
    case FileAction::CreateFolder:
        text = MessageText(texts, QStringLiteral("FileErrors.CantCreateFolder"),
                           QStringLiteral("Не удалось создать папку %s"), {error.Path()});
        break;
    case FileAction::Delete:
        text = MessageText(texts, QStringLiteral("FileErrors.CantDelete"), QStringLiteral("Не удалось удалить %s"),
                           {error.Path()});
        break;
    case FileAction::Read:
        text = MessageText(texts, QStringLiteral("FileErrors.CantRead"), QStringLiteral("Не удалось прочитать файл %s"),
                           {error.Path()});
        break;
    case FileAction::Rename:
        text = MessageText(texts, QStringLiteral("FileErrors.CantRename"),
                           QStringLiteral("Не удалось переименовать %s в %s"), {error.Path(), error.NewPath()});
        break;
    case FileAction::Flush:
        text = MessageText(texts, QStringLiteral("FileErrors.CantFlush"),
                           QStringLiteral("Не удалось сохранить на диске %s"), {error.Path()});
        break;
    case FileAction::Replace:
        text = MessageText(texts, QStringLiteral("FileErrors.CantReplace"), QStringLiteral("Не удалось заменить %s"),
                           {error.Path()});
        break;
    case FileAction::Copy:
        text = MessageText(texts, QStringLiteral("FileErrors.CantCopy"),
                           QStringLiteral("Не удалось скопировать файл %s"), {error.Path()});
        break;
    case FileAction::Other:
        // For Other the exception's own text is returned, without an errno line.
        return ExceptionText(error);
    }
    switch (error.ErrorCode()) {
    case ENOENT:
    case ENOTDIR:
        return text + u'\n' +
               MessageText(texts, QStringLiteral("FileErrors.NotFound"), QStringLiteral("Файл или папка не найдены."));
    case EACCES:
    case EPERM:
        return text + u'\n' + MessageText(texts, QStringLiteral("FileErrors.NoAccess"), QStringLiteral("Нет доступа."));
    case ENOSPC:
        return text + u'\n' +
               MessageText(texts, QStringLiteral("FileErrors.DiskFull"), QStringLiteral("На диске нет места."));
    case EROFS:
        return text + u'\n' +
               MessageText(texts, QStringLiteral("FileErrors.ReadOnly"),
                           QStringLiteral("Диск доступен только для чтения."));
    case EEXIST:
        return text + u'\n' +
               MessageText(texts, QStringLiteral("FileErrors.Exists"),
                           QStringLiteral("Файл или папка с таким именем уже есть."));
    case EISDIR:
        return text + u'\n' +
               MessageText(texts, QStringLiteral("FileErrors.IsFolder"),
                           QStringLiteral("На месте файла находится папка."));
    // Other errno codes add nothing; their system reason is only in the log.
    default:
        return text;
    }
}

} // namespace

QString ProgramTitle(const ProgramIdentity& identity)
{
    // Without a key the built-in Title is used and the language file is not read.
    if (identity.TitleKey.isEmpty())
        return identity.Title;
    try {
        // Read when asked: the librarian may have picked another language
        // since the program started.
        const QString text = TiniQuenbyLanguage(GetLanguageFilePath()).ReadText(identity.TitleKey, QString()).trimmed();
        // A key that is missing or holds only blanks falls back to Title.
        return text.isEmpty() ? identity.Title : text;
    } catch (const std::exception&) {
        // A box that says why the language file cannot be written must
        // still have its title.
        return identity.Title;
    }
}

QString UserErrorText(const LocalizedTexts& texts, const std::exception& e)
{
    // The types are tried in this order, and the first match gives the text.
    if (const auto* database = dynamic_cast<const DatabaseError*>(&e))
        return database->UserText(texts);
    if (const auto* file = dynamic_cast<const FileSystemError*>(&e))
        return FileErrorText(texts, *file);
    if (const auto* localized = dynamic_cast<const LocalizedError*>(&e))
        return MessageText(texts, localized->Key(), localized->BuiltIn(), localized->Args());
    if (const auto* storages = dynamic_cast<const UnreachableStoragesError*>(&e)) {
        QStringList parts;
        // Each storage's stored exception is rethrown to get back its type, worded by this same
        // function and prefixed by the storage name. The parts are joined with "; " into the one
        // placeholder.
        for (const auto& [storageName, error] : storages->Storages) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& reason) {
                parts.append(storageName + UserErrorText(texts, reason));
            }
        }
        return MessageText(texts, QStringLiteral("Catalogue.Messages.StoragesUnreachable"),
                           QStringLiteral("Хранилища недоступны: %s"), {parts.join(QStringLiteral("; "))});
    }
    // Any other exception keeps its plain ExceptionText.
    return ExceptionText(e);
}

QString ProgramContext::UserText(const std::exception& e) const
{
    return UserErrorText(FTexts, e);
}

Options& ProgramContext::Settings()
{
    // Throws both before CreateOptionsAtStart and after it failed, because a failed start resets
    // FOptions.
    if (!FOptions)
        throw ZelvorError(QStringLiteral("The settings are not loaded"));
    return *FOptions;
}
