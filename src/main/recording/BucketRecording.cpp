/*
 * Runs the bucket's recording command in one of two ways, chosen by UseMultiUsb: queued on the
 * recorder server, or written to a card by this process. Both first choose a reader. They then
 * fill a TRecBucketForm with the bucket's books, their tag text and whether the reader already has
 * them, and run it through ShowRecordDialog. The server path only sends GUIDs and storage folders;
 * the in-process path runs a CardRecording under a progress window while the main window is marked
 * busy.
 */
#include "main/recording/BucketRecording.h"

#include "cards/BookCopier.h"
#include "main/ZLVMainForm.h"
#include "main/catalogue/BookTreeModel.h"
#include "main/catalogue/CatalogueViews.h"
#include "main/recording/BookTagText.h"
#include "main/recording/CardRecording.h"
#include "main/recording/RecordingRun.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/GuidUtils.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/base/SilentAbort.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/catalogue/StatisticDatabase.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/ProgressForm.h"

#include <QAction>

namespace
{

// Ends each line of the GUID and folder lists sent to the recorder.
const QString CrLf = QStringLiteral("\r\n");

// The main window is busy for an in-process run: it refuses to close and
// no action that changes the catalogue, the settings or the bucket starts,
// until the run ends whichever way.
class BusyWindow
{
public:
    // The destructor clears the copy-running flag rather than restoring an earlier value.
    explicit BusyWindow(TZLVMainForm& form) : FForm(form) { FForm.SetCopyRunning(true); }
    ~BusyWindow() { FForm.SetCopyRunning(false); }
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

private:
    TZLVMainForm& FForm;
};

} // namespace

QString ReaderDisplayName(const TUserData& reader)
{
    // The default reader has no name to show. Otherwise the parts join with single spaces, so an
    // empty patronymic leaves a trailing space.
    if (IsDefaultReader(reader))
        return {};
    return reader.Surname + u' ' + reader.Name + u' ' + reader.Patronymic;
}

BucketRecording::BucketRecording(TZLVMainForm& form, ProgramContext& context)
    : QObject(&form), FForm(form), FContext(context)
{
    Dialogs = std::make_unique<ReaderWindows>(context);
    // The default runs the dialog modally and counts only Accepted as a go-ahead; both recording
    // paths go through this member.
    ShowRecordDialog = [](TRecBucketForm& dialog) { return dialog.exec() == QDialog::Accepted; };
    form.ConnectAction(form.ActionRecBucket, [this] { ActionRecBucketExecute(); });
}

BucketRecording::~BucketRecording() = default;

void BucketRecording::ActionRecBucketExecute()
{
    // Only EAbort is caught here; other exceptions from either path leave this handler.
    try {
        if (FContext.Settings().Values().UseMultiUsb)
            RecordViaRecorderServer();
        else
            RecordToCard();
    } catch (const EAbort&) {
        // The librarian cancelled a step of the card choice.
    }
}

void BucketRecording::CheckSlotsAssigned()
{
    if (!FContext.Settings().Values().UseMultiUsb)
        return;
    // Asked only in multi-USB mode and only when slots lack an assignment; the recording goes on
    // whatever the answer.
    if (!CardChoice(FContext).SlotsNotAssigned(FContext.Settings().CardSlots()))
        return;
    const QString text = MessageText(FContext.Texts(), QStringLiteral("SlotAssignNeededText"),
                                     QString::fromUtf8("Слоты картридера не назначены. Назначить их сейчас?"));
    if (AskYesNo(FContext.Prompts(), text) && OpenSlotSettings)
        OpenSlotSettings();
}

bool BucketRecording::ChooseReader(TUserData& reader)
{
    const CommonSettings values = FContext.Settings().Values();
    const QString users = values.UserDatabasePath + UsersDatabaseFileName;
    // In default-reader mode no dialog is shown and the reader with the null GUID is taken, so
    // this branch always returns true.
    if (values.UseDefaultReader) {
        reader = GetReaderByGUID(users, NullGuidString);
        return true;
    }
    ReaderFlows flows(FContext, *Dialogs);
    // A result of zero or less counts as no reader chosen.
    return flows.SelectReaderByCode(users, reader, true) > 0;
}

void BucketRecording::FillRecordDialog(TRecBucketForm& dialog, const TUserData& reader)
{
    const CommonSettings values = FContext.Settings().Values();
    const QList<Storage> storages = FContext.Settings().Storages();
    // Opened once for the whole fill.
    TStatisticDatabase statistics(values.StatisticDatabasePath + StatisticsDatabaseFileName);
    const bool defaultReader = IsDefaultReader(reader);
    const BookTreeModel& bucket = *FForm.Views->BucketModel();
    for (int i = 0; i < bucket.Count(); ++i) {
        const TBookNode& node = bucket.NodeAt(i);
        // The && leaves the statistics and the book's data unread for the default reader, whose
        // books are never marked as issued.
        const bool issued =
            !defaultReader && statistics.IsIssued(reader, ReadBookDataByID(node.ID, node.BasePath, storages));
        dialog.AddBucketBook(node.ID, node.BasePath, node.Title, node.BookFolder(),
                             BuildBookTagText(node.ID, node.BasePath), node.FileList, node.PreviewFile(), issued);
    }
}

void BucketRecording::RecordViaRecorderServer()
{
    CheckSlotsAssigned();
    TUserData reader;
    if (!ChooseReader(reader))
        return;
    // The slot check and the reader choice come before this test, so an unreachable recorder is
    // only reported after them.
    RecorderConnection* recorder = FForm.Recorder();
    if (!recorder)
        throw LocalizedError(QStringLiteral("RecordBucket"), QStringLiteral("The recorder cannot be reached"),
                             QStringLiteral("BucketRecording.Messages.RecorderUnreachable"),
                             QStringLiteral("Сервер записи недоступен"));
    // Busy slots are read once, before the dialog opens, and not again while it is shown.
    const QList<int> busySlots = recorder->GetBusySlotNumbers();

    TRecBucketForm dialog(FContext, &FForm);
    dialog.InitSlotDrive(FContext.Settings().CardSlots(), ReaderDisplayName(reader), busySlots);
    dialog.FillRemovableBooks();
    FillRecordDialog(dialog, reader);
    const bool accepted = ShowRecordDialog(dialog);
    // The question over the dialog and the dialog close in one go, and the
    // window manager may hand the focus to the closing dialog and then to no
    // window at all (the recorder's result window comes up without taking
    // it): the main window takes it back itself, as after a recording in this
    // program.
    FForm.activateWindow();
    if (!accepted)
        return;

    // The recorder finds each book by its GUID in the storage named beside it.
    const QList<Storage> storages = FContext.Settings().Storages();
    QString guids, folders;
    for (const RecBucketEntry& entry : dialog.ChosenBooks()) {
        guids += ReadBookDataByID(entry.ID, entry.BasePath, storages).GUID + CrLf;
        folders += entry.BasePath + CrLf;
    }
    // No chosen book means nothing is sent; each book adds one line to both texts, so the two
    // lists stay in step.
    if (guids.isEmpty())
        return;
    recorder->AddNewRecording2(guids, folders, reader.GUID, dialog.CardDrive(), dialog.SlotNumber());
}

TFormProgress& BucketRecording::ProgressWindow()
{
    // Progress, when set, is the shared window; otherwise one is made on first need and kept for
    // later runs.
    if (Progress)
        return *Progress;
    if (!FOwnProgress)
        FOwnProgress = std::make_unique<TFormProgress>();
    return *FOwnProgress;
}

void BucketRecording::RecordToCard()
{
    TUserData reader;
    if (!ChooseReader(reader))
        return;
    TRecBucketForm dialog(FContext, &FForm);
    dialog.InitFlashDrive();
    // Books a recording killed on this card left: whole ones get their issue
    // rows, half-written ones go, before the card's books are listed.
    FinishInterruptedBooks({dialog.CardDrive()}, FContext.Settings().Values().PlayListFileExt);
    dialog.FillRemovableBooks();
    FillRecordDialog(dialog, reader);
    if (!ShowRecordDialog(dialog))
        return;

    // From here to the end of the call the window is busy, through the recording and its result
    // message.
    const BusyWindow busy(FForm);
    const CommonSettings values = FContext.Settings().Values();
    const CardRecordingSettings settings{dialog.CardDrive(),  values.PlayListFileExt,
                                         values.WritePreview, values.StatisticDatabasePath + StatisticsDatabaseFileName,
                                         GetComputerName(),   FContext.Settings().Storages()};
    TFormProgress& progress = ProgressWindow();
    try {
        CardRecording recording(dialog.ChosenBooks(), reader, settings, FContext.Texts(), FContext.Log(),
                                progress.Cancelled);
        // OnRunStarting, when set, sees the recording before it runs.
        if (OnRunStarting)
            OnRunStarting(recording);
        const int done = RunCardRecording(recording, progress, &FForm);
        const QString text = MessageText(FContext.Texts(), QStringLiteral("BooksRecordedText"),
                                         QString::fromUtf8("Записано книг: %d"), {done});
        ShowMessage(FContext.Prompts(), text);
        FContext.WriteLog(text);
    } catch (const std::exception& e) {
        const QString text = MessageText(FContext.Texts(), QStringLiteral("CantRecordText"),
                                         QString::fromUtf8("Не удалось записать книги: %s"), {FContext.UserText(e)});
        FContext.WriteLog(text);
        ShowError(FContext.Prompts(), text);
    }
}
