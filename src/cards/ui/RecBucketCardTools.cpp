// The record dialog's card services: the playlist check with its report,
// quick formatting, and writing the player's firmware to the card root.

#include "cards/BookCopier.h"
#include "cards/CardFiles.h"
#include "cards/CardLayout.h"
#include "cards/PlaylistCheck.h"
#include "cards/ui/RecBucketForm.h"
#include "cards/ui/ValidateCardResultForm.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/devices/RemovableMedia.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/lang/MessageText.h"

#include <QFileInfo>

namespace
{

QString SamePath(const QString& path)
{
    // canonicalFilePath is empty for a path that does not exist. The path without its trailing
    // separator is used instead, so "X/" and "X" still compare equal.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? ExcludeTrailingPathDelimiter(path) : canonical;
}

// The card mounted at MountPath among the removable disks; a folder on any
// other disk is refused before anything is asked of the system.
RemovableCard RemovableCardAt(RemovableMediaService& media, const QString& mountPath)
{
    const QString wanted = SamePath(mountPath);
    // Only drives with a medium and a mount path count. The first whose path matches after
    // SamePath is returned, so links or trailing separators on either side don't hide a match.
    for (const RemovableCard& card : media.ListRemovableDrives())
        if (card.MediumPresent && !card.MountPath.isEmpty() && SamePath(card.MountPath) == wanted)
            return card;
    throw CardFormatError(FormatFailure::Params, mountPath + QStringLiteral(" is on no removable card"));
}

} // namespace

void TRecBucketForm::CheckFlashPlayListsExecute()
{
    // Without a card drive the check neither runs nor says anything.
    if (FCard.CardDrive.isEmpty())
        return;
    const QStringList report = ::CheckFlashPlayLists(Layout());
    const LocalizedTexts& texts = FContext.Texts();
    if (report.isEmpty()) {
        ShowMessage(FContext.Prompts(),
                    texts.TextOr(QStringLiteral("ErrorsNotFoundText"), QStringLiteral("No errors found")));
        return;
    }
    TValidateCardResultForm window(FContext, this);
    window.SetReport(PlayListReportText(report));
    // When the report window is accepted, its file name is shown after the saved-report text.
    if (window.exec() == QDialog::Accepted)
        ShowMessage(FContext.Prompts(), texts.TextOr(QStringLiteral("LogsSavedToFileText"),
                                                     QStringLiteral("The report has been saved to the file")) +
                                            u' ' + window.FileName());
}

QString TRecBucketForm::FormatErrorText(const CardFormatError& error) const
{
    const LocalizedTexts& texts = FContext.Texts();
    QString text = texts.TextOr(QStringLiteral("CantClearFlashText"), QStringLiteral("Cannot format the card: "));
    // Each failure kind adds its reason to the common prefix; Other gets the prefix alone.
    switch (error.Kind()) {
    case FormatFailure::Params:
        return text + texts.TextOr(QStringLiteral("InvalidParamText"), QStringLiteral("invalid parameters"));
    case FormatFailure::SysError:
        return text + texts.TextOr(QStringLiteral("SystemErrorText"), QStringLiteral("system error"));
    case FormatFailure::Aborted:
        return text + texts.TextOr(QStringLiteral("UserCancelText"), QStringLiteral("cancelled by the user"));
    case FormatFailure::CannotFormat:
        return text + texts.TextOr(QStringLiteral("FormatErrorText"), QStringLiteral("formatting error"));
    case FormatFailure::Other:
        break;
    }
    return text;
}

void TRecBucketForm::bnFormatFlashClick()
{
    RemovableMediaService& media = FContext.RemovableMedia();
    try {
        const RemovableCard card = RemovableCardAt(media, FCard.CardDrive);
        const VolumeIdentity identity = media.ReadVolumeIdentity(card);
        // A volume without a label is named by its device path in the question.
        const QString name = identity.Label.isEmpty() ? card.DevicePath : identity.Label;
        const QString question = MessageText(
            FContext.Texts(), QStringLiteral("FormatFlashConfirmationText"),
            QStringLiteral("Format the card \"%s\" (%s)? Everything on it will be lost."), {name, card.MountPath});
        // The default answer is No. Saying No raises Aborted, so the catch below shows the
        // cancelled text and nothing is formatted.
        if (!AskYesNo(FContext.Prompts(), question, mbNo))
            throw CardFormatError(FormatFailure::Aborted, QStringLiteral("The librarian kept the card"));
        // QuickFormat returns the mount path after formatting, which may differ from the old one.
        // The card is set to that path with the free space and cluster size read there, and the
        // slot number is kept.
        const QString mountPath = media.QuickFormat(card, identity);
        FContext.WriteLog(QStringLiteral("Formatted ") + card.DevicePath + QStringLiteral(", mounted at ") + mountPath);
        const VolumeSpace space = media.GetVolumeSpace(mountPath);
        SetCard(mountPath, space.FreeBytes, space.ClusterSize, FCard.SlotNumber);
    } catch (const CardFormatError& e) {
        FContext.WriteLog(QStringLiteral("Format failed: ") + e.Message());
        ShowWarning(FContext.Prompts(), FormatErrorText(e));
        return;
    }
    // The card's books are gone; the books chosen for it stay.
    UpdateBucketStatus();
    FillRemovableBooks();
}

void TRecBucketForm::bnRecFirmwareClick()
{
    const QString folder = GetFirmwareFolder() + FirmwareFilesFolderName;
    QStringList files;
    for (const QString& name : ListFolderNoCase(folder, QStringLiteral("*"), EntryKind::Files)) {
        // Only plain files go to the card: a link could carry any file of
        // this computer there.
        const QFileInfo info(folder + u'/' + name);
        if (info.isFile() && !info.isSymLink())
            files << name;
    }
    // When not one plain file is found the error is raised before anything is copied.
    if (files.isEmpty())
        throw ZelvorError(QStringLiteral("ERROR. Failed to find firmware files"));
    const QString root = Layout().CardRoot();
    for (const QString& name : std::as_const(files))
        CopyBookFile(folder + u'/' + name, root + u'/' + name);
    ShowMessage(FContext.Prompts(),
                FContext.Texts().TextOr(QStringLiteral("FirmwareRecorded"),
                                        QStringLiteral("The firmware has been written to the card")));
}
