/*
 * Keeps one block of localized texts in a hash guarded by a read-write lock and fills it from the
 * language file. Load reads every key of Keys() through a single TiniQuenbyLanguage, strips "&"
 * from the leading field-name keys by position, collects the results in a local hash and hands
 * them to Set in one step. Set merges under the write lock while Text and TextOr read under the
 * read lock, so readers on other threads see a load entirely or not at all. Keys() is one static
 * list shared by every block, and its order matters because the "&" rule counts positions.
 */
#include "shared/lang/LocalizedTexts.h"

#include "shared/base/Paths.h"
#include "shared/lang/Language.h"

#include <QReadWriteLock>

namespace
{
// The first keys of the block name book fields; their texts are also used as
// captions, so the "&" of a menu accelerator is dropped.
constexpr int FieldNameKeyCount = 21;
} // namespace

// Built on first call and returned by reference, so every block and every Load share one list for
// the program's life. Positions are part of the contract: the first FieldNameKeyCount entries,
// indices 0 to 20 ending at "LibNameFieldName", lose their "&" in Load. Inserting a key at the
// front would push "LibNameFieldName" to index 21, where its "&" would stay, while the new key
// would lose its own; new keys therefore go after the field names, as every later group does.
const QStringList& LocalizedTexts::Keys()
{
    // A function-local static is initialized once by the language rules, even when several threads
    // call Keys() for the first time together. Keys holding "." are ordinary keys inside a
    // language section and are looked up like the others. A key listed twice is read twice and
    // stored once, with the same text.
    static const QStringList keys = {
        // book field names ("&" removed)
        QStringLiteral("AddDateFieldName"),
        QStringLiteral("GUIDFieldName"),
        QStringLiteral("TitleFieldName"),
        QStringLiteral("AuthorFieldName"),
        QStringLiteral("SubjectFieldName"),
        QStringLiteral("PublisherFieldName"),
        QStringLiteral("PublishDateFieldName"),
        QStringLiteral("PublishPlaceFieldName"),
        QStringLiteral("UdkFieldName"),
        QStringLiteral("BbkFieldName"),
        QStringLiteral("IsbnFieldName"),
        QStringLiteral("IssnFieldName"),
        QStringLiteral("PageNumFieldName"),
        QStringLiteral("AnnouncerFieldName"),
        QStringLiteral("AnnotationFieldName"),
        QStringLiteral("FileNumFieldName"),
        QStringLiteral("TotalSizeFieldNameEx"),
        QStringLiteral("TotalSizeFieldName"),
        QStringLiteral("TotalLengthFieldName"),
        QStringLiteral("TotalLengthFieldNameEx"),
        QStringLiteral("LibNameFieldName"),
        // messages and captions
        QStringLiteral("SameBookFoundText"),
        QStringLiteral("CantAddBookText"),
        QStringLiteral("CantAddBookText2"),
        QStringLiteral("BooksImportedText"),
        QStringLiteral("CantAddFolderToCartText"),
        QStringLiteral("DeleteConfirmationText"),
        QStringLiteral("RecordDeletedText"),
        QStringLiteral("BooksRecordedText"),
        QStringLiteral("CantRecordText"),
        QStringLiteral("NotEnoughSpaceText"),
        QStringLiteral("RecSelectedBooksText"),
        QStringLiteral("DeleteFromFlashConfirmationText"),
        QStringLiteral("CantDeleteBookText"),
        QStringLiteral("BookDeleted"),
        QStringLiteral("CantClearFlashText"),
        QStringLiteral("FormatErrorText"),
        QStringLiteral("UserCancelText"),
        QStringLiteral("SystemErrorText"),
        QStringLiteral("InvalidParamText"),
        QStringLiteral("CantAnalizeBookText"),
        QStringLiteral("UserAbortText"),
        QStringLiteral("CantEncodeText"),
        QStringLiteral("BookAlreadyInBase"),
        QStringLiteral("FolderNotFoundText"),
        QStringLiteral("BookGUIDExistsText"),
        QStringLiteral("BookExistsText"),
        QStringLiteral("FilesInvalidFormatText"),
        QStringLiteral("CantDeleteRecordText"),
        QStringLiteral("NotMP3ReferenceText"),
        QStringLiteral("NotExistsFileReferenceText"),
        QStringLiteral("NoFilesInFolderText"),
        QStringLiteral("MoreThanOneFlashText"),
        QStringLiteral("FlashNotFoundText"),
        QStringLiteral("FlashReadOnlyText"),
        QStringLiteral("ErrorInBookText"),
        QStringLiteral("StatusBarText1"),
        QStringLiteral("StatusBarText2"),
        QStringLiteral("FolderOnDiskText"),
        QStringLiteral("RollOut1Text"),
        QStringLiteral("RollOut2Text"),
        QStringLiteral("SelectBookDestinationText"),
        QStringLiteral("SelectFolderText"),
        QStringLiteral("FillAllFieldsText"),
        QStringLiteral("FolderNotAccessibleText"),
        QStringLiteral("ErrorsNotFoundText"),
        QStringLiteral("LogsSavedToFileText"),
        QStringLiteral("CantDownloadFirmware"),
        QStringLiteral("CantUnpackFile"),
        QStringLiteral("FirmwareRecorded"),
        QStringLiteral("FirmwareDownloaded"),
        QStringLiteral("FirmwareUpdateCaption"),
        QStringLiteral("FileCorrupt"),
        QStringLiteral("GUIDInvalid"),
        QStringLiteral("BookNotFound"),
        // reader dialogs
        QStringLiteral("txtReaderCode"),
        QStringLiteral("txtEnterReaderCode"),
        QStringLiteral("txtNoReadersWithCode"),
        QStringLiteral("txtWantToAddNewReader"),
        QStringLiteral("txtReaderFound"),
        QStringLiteral("txtBookAlreadyRecorded"),
        QStringLiteral("txtNoReaderFound"),
        QStringLiteral("txtNeedReaderCode"),
        QStringLiteral("txtNeedReaderSurname"),
        QStringLiteral("txtNeedReaderName"),
        QStringLiteral("txtNeedReaderPatronym"),
        QStringLiteral("txtNeedReaderBirthDate"),
        // messages and captions
        QStringLiteral("OpenDialogImportXMLFilter"),
        QStringLiteral("OpenDialogImportM3UFilter"),
        QStringLiteral("OpenDialogImportFileFilter"),
        QStringLiteral("OrderDoneText"),
        QStringLiteral("RestartImportWillBeDoneText"),
        QStringLiteral("RestartImportFailedText"),
        QStringLiteral("UnknownUserText"),
        QStringLiteral("SlotAssignNeededText"),
        // screen-reader texts
        QStringLiteral("DetailedViewAccText"),
        QStringLiteral("SimpleViewAccText"),
        QStringLiteral("SimpleViewBucketAccText"),
        QStringLiteral("AnnotationWindowAccText"),
        QStringLiteral("BookAccText"),
        QStringLiteral("KbAccText"),
        QStringLiteral("MbAccText"),
        QStringLiteral("ByteAccText"),
        QStringLiteral("AddSearchStrAccText"),
        QStringLiteral("SearchFieldListAccText"),
        QStringLiteral("SearchStrAccText"),
        QStringLiteral("UnionMethodAccText"),
        QStringLiteral("SizeKbAccText"),
        QStringLiteral("DurationSecAccText"),
        QStringLiteral("ListBucketBooksAccText"),
        QStringLiteral("ListRemovableBooksAccText"),
        QStringLiteral("BookAddedToRecordAccText"),
        QStringLiteral("BookAlreadyRecordedAccText"),
        QStringLiteral("RecordSlotsAccText"),
        QStringLiteral("Hour1AccText"),
        QStringLiteral("Hour2AccText"),
        QStringLiteral("Hour3AccText"),
        QStringLiteral("Minute1AccText"),
        QStringLiteral("Minute2AccText"),
        QStringLiteral("Minute3AccText"),
        QStringLiteral("Second1AccText"),
        QStringLiteral("Second2AccText"),
        QStringLiteral("Second3AccText"),
        QStringLiteral("txtTotalAcc"),
        QStringLiteral("UserRecStatsAcc"),
        QStringLiteral("UserListViewAcc"),
        QStringLiteral("txtUserAcc"),
        QStringLiteral("ImportListAcc"),
        QStringLiteral("ImportFtpServerAcc"),
        QStringLiteral("ImportProgressAcc"),
        QStringLiteral("ImportFromStrAcc"),
        // import and export windows
        QStringLiteral("ImportStrImported"),
        QStringLiteral("ImportStrError"),
        QStringLiteral("ImportStrImport"),
        QStringLiteral("ImportStrQueued"),
        QStringLiteral("ImportStrTasks"),
        QStringLiteral("ImportStrTasksFtp"),
        QStringLiteral("ImportStrFinished"),
        QStringLiteral("ExportStrExport"),
        QStringLiteral("ExportStrExported"),
        // messages and captions
        QStringLiteral("PreeViewAlreadyExists"),
        // book fields
        QStringLiteral("BookFields.Annotation"),
        QStringLiteral("BookFields.SubTitle"),
        QStringLiteral("BookFields.RecordSource"),
        QStringLiteral("BookFields.BookPrintInfo"),
        // messages and captions
        QStringLiteral("StorageInaccessible"),
        QStringLiteral("AllStorageInaccessible"),
        QStringLiteral("UserDBInaccessible"),
        QStringLiteral("StatisticDBInaccessible"),
        QStringLiteral("SlotAppointed"),
        QStringLiteral("SlotNotAppointed"),
        // search window and book editor
        QStringLiteral("SearchFormFields.DateTimeFrom"),
        QStringLiteral("SearchFormFields.DateTimeTo"),
        QStringLiteral("SearchFields.lbStorageName"),
        QStringLiteral("EditFormFields.RequiredFieldLabel"),
        // card slots and bucket
        QStringLiteral("RecBucket.Messages.NoFreeSlots"),
        QStringLiteral("RecBucket.Messages.TakeDIskFromSlot"),
        QStringLiteral("RecBucket.Messages.SlotStillOccupied"),
        QStringLiteral("RecBucket.Messages.InsertDiskIntoSlot"),
        QStringLiteral("RecBucket.Messages.InsertDiskOfTheReader"),
        QStringLiteral("RecBucket.Messages.NotFoundDiskInSlot"),
        QStringLiteral("RecBucket.Messages.Slot"),
        QStringLiteral("RecBucket.Messages.FolderIsntZLVBooks"),
        // settings window
        QStringLiteral("OptionsForm.Messages.SlotAlreadyAppointed"),
        QStringLiteral("OptionsForm.Messages.NotFoundUSBDevices"),
        QStringLiteral("OptionsForm.Messages.ValueInput"),
        QStringLiteral("OptionsForm.Messages.EnterStorageName"),
        QStringLiteral("OptionsForm.Messages.InsertDiskIntoSlot"),
        QStringLiteral("OptionsForm.Messages.FoundMore1Device"),
        QStringLiteral("OptionsForm.Messages.StringWord"),
        QStringLiteral("OptionsForm.Messages.CheckStorage"),
        // statistics window
        QStringLiteral("StatisticsForm.Messages.SureTODropStatistics"),
        QStringLiteral("StatisticsForm.Messages.StatisticsWillDropped"),
        // import program
        QStringLiteral("ZlvImport.Messages.Add1Server"),
        QStringLiteral("ZlvImport.Messages.ServerInfoInaccessible"),
        QStringLiteral("ZlvImport.Messages.StartDownloadingErr"),
        QStringLiteral("ZlvImport.Messages.LowFreeSpaceTitle"),
        QStringLiteral("ZlvImport.Messages.LowFreeSpace"),
        QStringLiteral("ZlvImport.Messages.NeedImportAddDate"),
        QStringLiteral("MainImportForm.Messages.IncompleteOperations"),
        QStringLiteral("StartValsWizard.Messages.LeaveSetupMaster"),
        // export queue
        QStringLiteral("ImportUtils.Messages.ExportError"),
        QStringLiteral("ImportUtils.Messages.FileNotFound"),
        QStringLiteral("ImportUtils.Messages.FileQuantity"),
        QStringLiteral("ImportUtils.Messages.FileExists"),
        QStringLiteral("ImportUtils.Messages.PassBook"),
        // start-up progress
        QStringLiteral("Process.Prepare"),
        QStringLiteral("Process.LoadOptions"),
        QStringLiteral("Process.Run"),
        QStringLiteral("Messages.CheckSingleInstance"),
        QStringLiteral("Messages.CheckIniData"),
        QStringLiteral("Messages.CreateMainForm"),
        QStringLiteral("Messages.ApplaySettings"),
        QStringLiteral("Messages.CreateGraphPlayer"),
        QStringLiteral("Messages.CreateRecorderServer"),
        QStringLiteral("Messages.RunImport"),
        QStringLiteral("Messages.Localize"),
        QStringLiteral("Messages.SelectBooks"),
        // texts of this port's own: card readers that are bound but unplugged,
        // cards the desktop did not mount
        QStringLiteral("SlotAppointedAbsent"),
        QStringLiteral("RemovableMedia.Messages.MountFailed"),
        // an export refused because a playlist names a file outside its book
        QStringLiteral("ImportUtils.Messages.FileOutsideStorage"),
        // the recorder's result of a job, and its error part
        QStringLiteral("RecordResultText"),
        QStringLiteral("RecordErrorText"),
        // a deleted book whose folder could not be removed completely
        QStringLiteral("BookFolderNotRemovedText"),
        // the question before a card is formatted
        QStringLiteral("FormatFlashConfirmationText"),
        // database files that cannot be opened, read or written
        QStringLiteral("Database.Messages.CantOpen"),
        QStringLiteral("Database.Messages.Busy"),
        QStringLiteral("Database.Messages.ReadOnly"),
        QStringLiteral("Database.Messages.Damaged"),
        QStringLiteral("Database.Messages.DiskFull"),
        QStringLiteral("Database.Messages.IOError"),
        QStringLiteral("Database.Messages.Error"),
        // files that cannot be opened, written, made or deleted, and why
        QStringLiteral("FileErrors.CantOpen"),
        QStringLiteral("FileErrors.CantWrite"),
        QStringLiteral("FileErrors.CantCreateFolder"),
        QStringLiteral("FileErrors.CantDelete"),
        QStringLiteral("FileErrors.NotFound"),
        QStringLiteral("FileErrors.NoAccess"),
        QStringLiteral("FileErrors.DiskFull"),
        QStringLiteral("FileErrors.ReadOnly"),
        // files that cannot be read, renamed, flushed, replaced or copied
        QStringLiteral("FileErrors.CantRead"),
        QStringLiteral("FileErrors.CantRename"),
        QStringLiteral("FileErrors.CantFlush"),
        QStringLiteral("FileErrors.CantReplace"),
        QStringLiteral("FileErrors.CantCopy"),
        QStringLiteral("FileErrors.Exists"),
        QStringLiteral("FileErrors.IsFolder"),
        // archives, FTP downloads and servers' catalogues, the password
        // store, import tasks, re-encoded files, catalogue changes, exports
        QStringLiteral("ArchiveExtract.Messages.Unreadable"),
        QStringLiteral("ArchiveExtract.Messages.EntryOutside"),
        QStringLiteral("ArchiveExtract.Messages.EntryLink"),
        QStringLiteral("ArchiveExtract.Messages.EntryNoFile"),
        QStringLiteral("ArchiveExtract.Messages.EntryTooLarge"),
        QStringLiteral("ArchiveExtract.Messages.TooManyEntries"),
        QStringLiteral("ArchiveExtract.Messages.CantWrite"),
        QStringLiteral("ArchiveExtract.Messages.CantCreateFolder"),
        QStringLiteral("ArchiveExtract.Messages.Changed"),
        QStringLiteral("FtpDownloader.Messages.InvalidHost"),
        QStringLiteral("FtpDownloader.Messages.NoClient"),
        QStringLiteral("FtpDownloader.Messages.CantChangeFolder"),
        QStringLiteral("FtpDownloader.Messages.CantList"),
        QStringLiteral("FtpDownloader.Messages.CantGetSize"),
        QStringLiteral("FtpDownloader.Messages.BadRemoteName"),
        QStringLiteral("FtpDownloader.Messages.NoRemoteFile"),
        QStringLiteral("FtpDownloader.Messages.CantFetch"),
        QStringLiteral("FtpDownloader.Messages.EndedEarly"),
        QStringLiteral("FtpDownloader.Messages.NoConnection"),
        QStringLiteral("FtpDownloader.Messages.LoginDenied"),
        QStringLiteral("ServerCatalogue.Messages.NotCatalogue"),
        QStringLiteral("ServerCatalogue.Messages.Damaged"),
        QStringLiteral("ServerCatalogue.Messages.NoBooks"),
        QStringLiteral("ServerCatalogue.Messages.NoID"),
        QStringLiteral("ServerCatalogue.Messages.Unreadable"),
        QStringLiteral("SecretStore.Messages.CantRead"),
        QStringLiteral("SecretStore.Messages.CantWrite"),
        QStringLiteral("SecretStore.Messages.CantRemove"),
        QStringLiteral("QueueDatabase.Messages.GuidNoFolder"),
        QStringLiteral("QueueDatabase.Messages.NoStorageFolder"),
        QStringLiteral("QueueDatabase.Messages.GuidNoTask"),
        QStringLiteral("LameReencoder.Messages.CantWrite"),
        QStringLiteral("CatalogueEdits.Messages.FixedColumn"),
        QStringLiteral("ExcelExport.Messages.InvalidSheetName"),
        QStringLiteral("FtpImportForm.Messages.ServerInfoError"),
        QStringLiteral("ZlvImport.Messages.UnknownError"),
        QStringLiteral("FtpServersForm.Messages.Connected"),
        QStringLiteral("FtpServersForm.Messages.InfoInaccessible"),
        QStringLiteral("FtpImportForm.Messages.NoNewBooks"),
        QStringLiteral("FtpServerForm.Messages.FillNameAndHost"),
        QStringLiteral("Catalogue.Messages.StoragesUnreachable"),
        QStringLiteral("FtpImport.Messages.DownloadNotStopped"),
        QStringLiteral("MainImportForm.Messages.ImportNotStopped"),
        QStringLiteral("BucketRecording.Messages.RecorderUnreachable"),
        // the catalogue export's size and playing-time columns
        QStringLiteral("CatalogueExport.Columns.SizeMB"),
        QStringLiteral("CatalogueExport.Columns.LengthHMS"),
        QStringLiteral("XmlListTooDeepText"),
        QStringLiteral("XmlListTooLargeText"),
        QStringLiteral("XmlPackageSameNameText"),
        QStringLiteral("XmlListParseErrorText"),
        QStringLiteral("HttpDownloadForm.Messages.CurlError5"),
        QStringLiteral("HttpDownloadForm.Messages.CurlError6"),
        QStringLiteral("HttpDownloadForm.Messages.CurlError7"),
        QStringLiteral("HttpDownloadForm.Messages.CurlError28"),
        QStringLiteral("HttpDownloadForm.Messages.CurlError35"),
        QStringLiteral("HttpDownloadForm.Messages.CurlError52"),
        QStringLiteral("HttpDownloadForm.Messages.CurlError56"),
        QStringLiteral("HttpDownloadForm.Messages.CurlError60"),
        QStringLiteral("ResultMessages.Messages.SavedToFile"),
        QStringLiteral("ResultMessages.Messages.AddedToBucket"),
        QStringLiteral("ResultMessages.Messages.InBucket"),
        // an import paused for want of room in its storage
        QStringLiteral("ZlvImport.Messages.ImportPaused"),
    };
    // The reference stays valid after return because the list is static, and it is const, so
    // callers cannot change the shared order.
    return keys;
}

// Readers share the read lock, so lookups on many threads run together and wait only while a Set
// holds the write lock. A key not in the hash gives " ", a single blank, which is the same default
// Load passes to ReadText; a key outside Keys(), a key not yet loaded and a key no language has
// therefore all return the same blank, and TextOr turns that into its fallback.
QString LocalizedTexts::Text(const QString& key) const
{
    QReadLocker lock(&FLock);
    // value hands back its own QString, so the result stays usable after the lock is released and
    // after a later Set replaces the entry.
    return FTexts.value(key, QStringLiteral(" "));
}

// Text takes and releases the read lock itself, so no lock is held here and the test runs on the
// returned copy. Only blank texts fall back: " " or a text of nothing but line breaks gives
// Fallback, while " Open " is returned as it is, blanks included. An empty Fallback makes a
// missing text come back as "" rather than " ".
QString LocalizedTexts::TextOr(const QString& key, const QString& fallback) const
{
    const QString text = Text(key);
    return text.trimmed().isEmpty() ? fallback : text;
}

// Merges rather than replaces: each key of Texts overwrites its old text, keys absent from Texts
// keep theirs, and an empty hash changes nothing. The whole loop runs under one write lock, so no
// reader sees part of one Set. A key outside Keys() can be stored here too, and Text then returns
// it like any loaded key.
void LocalizedTexts::Set(const QHash<QString, QString>& newTexts)
{
    QWriteLocker lock(&FLock);
    for (auto it = newTexts.cbegin(); it != newTexts.cend(); ++it)
        FTexts.insert(it.key(), it.value());
}

// The language object lives to the end of Load, so its destructor, which writes what the lookups
// added and may raise EIniFileException, runs after Set. The block therefore holds the new texts
// even when that final write of the file fails and the exception leaves Load. Because the object
// is built from the file on each call, every Load reads the file's current [Common] Default, so a
// Load after SetLanguage picks up the new language.
void LocalizedTexts::Load()
{
    // One language object for the whole pass: a first start on an incomplete
    // file completes it, key by key, through the lookups' write-back.
    TiniQuenbyLanguage language(GetLanguageFilePath());
    // Bound by reference to the static list, so the loop reads it without a copy.
    const QStringList& keys = Keys();
    QHash<QString, QString> loaded;
    // Room for every key is reserved up front, so the hash need not grow while it fills.
    loaded.reserve(keys.size());
    // An index rather than a range loop, because the "&" rule depends on the key's position in the
    // list, not on its name.
    for (int i = 0; i < keys.size(); ++i) {
        // The default is " ", not "": ReadText writes a missing key's default into every language
        // only when that default is not empty, so " " lets a first Load complete an older file
        // with placeholder entries, and the same blank is what Text and TextOr read as "no text".
        // When the file names no current language, ReadText returns the " " unchanged and writes
        // nothing.
        QString text = language.ReadText(keys[i], QStringLiteral(" "));
        // Example: index 20, "LibNameFieldName" with the text "&Library", becomes "Library"; index
        // 21, "SameBookFoundText", keeps any "&" it has. QString::remove drops every "&", so
        // "A&&B" becomes "AB", not "A&B".
        if (i < FieldNameKeyCount)
            text.remove(u'&');
        // Stored under the key itself, so a later Text(key) finds it; only the stripped form of a
        // field name is kept.
        loaded.insert(keys[i], text);
    }
    // One Set after the loop rather than one per key: readers during the pass keep the previous
    // texts until every key has been read, then see the whole new set at once.
    Set(loaded);
}
