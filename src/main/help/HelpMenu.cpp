/*
 * Wires the main window's help actions: the firmware download, the readme and video help files,
 * and the about box. Each outside effect (download, unpack, opening a URL) goes through a
 * HelpMenuServices function, so callers can replace it. DefaultHelpMenuServices supplies the
 * download and the desktop URL opener. The constructor adds the firmware unpacking when no Unpack
 * was given. Help file names are read from the current language file at each click, with the
 * designed names as the fallback.
 */
#include "main/help/HelpMenu.h"

#include "cards/FirmwareArchive.h"
#include "cards/ui/HttpDownloadForm.h"
#include "main/ZLVMainForm.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/DelphiFormat.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/lang/Language.h"
#include "shared/options/DatabaseFiles.h"
#include "shared/ui/AboutForm.h"

#include <QDesktopServices>

namespace
{
const QString ReadmeFileName = QStringLiteral("readme.txt");
const QString VideoHelpFileName = QStringLiteral("help.htm");

// The help file the section of the language shown names. A language file
// copied before the keys came names none and opens the designed file. The
// name is looked for beside the programs only: one naming a folder is not
// taken.
QString HelpFileName(const QString& named, const QString& designed)
{
    // A bare file name is kept: "guide.htm" stays, while "docs/guide.htm", "..", "." or a blank
    // name give the designed name.
    const QString name = named.trimmed();
    const bool plain = !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != QLatin1String(".") &&
                       name != QLatin1String("..");
    return plain ? name : designed;
}
} // namespace

HelpMenuServices DefaultHelpMenuServices()
{
    HelpMenuServices services;
    services.Download = [](const QString& caption, const QString& url, const QString& fileName) {
        DownloadFile(caption, url, fileName);
    };
    services.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return services;
}

HelpMenu::HelpMenu(TZLVMainForm& form, ProgramContext& context, HelpMenuServices services)
    : QObject(&form), FForm(form), FContext(context), FServices(std::move(services)),
      FAboutForm(new TAboutForm(context, &form))
{
    // Filled only when the caller left Unpack empty; the unpack paths are built from the firmware
    // folder each time it runs.
    if (!FServices.Unpack)
        FServices.Unpack = [this] {
            UnpackFirmware(GetFirmwareFolder() + FirmwareArchiveName, GetFirmwareFolder() + FirmwareFilesFolderName,
                           FContext.Texts());
        };
    // The about box opens its links through the same service, so a replaced OpenUrl covers it too.
    FAboutForm->OpenUrl = [this](const QUrl& url) { return FServices.OpenUrl(url); };
    FForm.AddLocalizedWindow(FAboutForm);
    FForm.ConnectAction(FForm.GetFirmwareNode, [this] { GetFirmwareNodeClick(); });
    FForm.ConnectAction(FForm.HelpNode, [this] { HelpNodeClick(); });
    FForm.ConnectAction(FForm.VideoHelpNode, [this] { VideoHelpNodeClick(); });
    FForm.ConnectAction(FForm.AboutNode, [this] { AboutNodeClick(); });
}

void HelpMenu::GetFirmwareNodeClick()
{
    const LocalizedTexts& texts = FContext.Texts();
    try {
        // The folder is made first so the archive has a place to be written.
        MakeFolderPath(GetFirmwareFolder());
        const QString archive = GetFirmwareFolder() + FirmwareArchiveName;
        // The order is download, then the message, then unpacking. A failure in any of these three
        // ends in the catch below, so the unpack never runs after a failed download.
        FServices.Download(texts.Text(QStringLiteral("FirmwareUpdateCaption")),
                           FContext.Settings().Values().FirmwareUrl, archive);
        ShowMessage(FContext.Prompts(), texts.Text(QStringLiteral("FirmwareDownloaded")));
        FServices.Unpack();
    } catch (const std::exception& e) {
        const QString text = FContext.UserText(e);
        FContext.WriteLog(QStringLiteral("Exception in GetFirmwareNodeClick: ") + ExceptionLogText(e));
        // TextOr falls back to the designed format when the key is missing, and the designed text
        // is also handed to FormatText as its fallback.
        ShowError(FContext.Prompts(), FormatText(texts.TextOr(QStringLiteral("CantDownloadFirmware"),
                                                              QStringLiteral("Cannot download the firmware: %s")),
                                                 QStringLiteral("Cannot download the firmware: %s"), {text}));
    }
}

void HelpMenu::OpenHelpFile(const QString& name)
{
    // The box in the language shown; a language file without the keys keeps
    // the designed texts.
    const auto text = [](const char* key, const QString& designed, const QString& argument) {
        // The language file is read at each call, so the texts follow a language switch.
        const QString format = TiniQuenbyLanguage(GetLanguageFilePath()).ReadText(QLatin1String(key), QString());
        return FormatText(format.trimmed().isEmpty() ? designed : format, designed, {argument});
    };
    // An empty path means the file was not found beside the installed data. Both failures are
    // thrown to the caller rather than shown here.
    const QString path = FindInstalledDataFile(name);
    if (path.isEmpty())
        throw ZelvorError(text("HelpMenu.Messages.FileNotFound", QStringLiteral("File not found: %s"), name));
    if (!FServices.OpenUrl(QUrl::fromLocalFile(path)))
        throw ZelvorError(text("HelpMenu.Messages.CannotOpen", QStringLiteral("Cannot open %s"), path));
}

void HelpMenu::HelpNodeClick()
{
    const QString named =
        TiniQuenbyLanguage(GetLanguageFilePath()).ReadText(QStringLiteral("HelpMenu.Files.Help"), QString());
    OpenHelpFile(HelpFileName(named, ReadmeFileName));
}

void HelpMenu::VideoHelpNodeClick()
{
    const QString named =
        TiniQuenbyLanguage(GetLanguageFilePath()).ReadText(QStringLiteral("HelpMenu.Files.VideoHelp"), QString());
    OpenHelpFile(HelpFileName(named, VideoHelpFileName));
}

void HelpMenu::AboutNodeClick()
{
    // Modal: the call returns only when the box is closed.
    FAboutForm->exec();
}
