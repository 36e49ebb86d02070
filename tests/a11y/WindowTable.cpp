// The windows of the programs with made-up data: one table that both the
// screen-reader program (A11yWindows.cpp) and the accessibility walk use.

#include "WindowTable.h"

#include "cards/CardLayout.h"
#include "cards/GraphPlayer.h"
#include "cards/Mp3Fixture.h"
#include "cards/ui/HttpDownloadForm.h"
#include "cards/ui/PlayListEditForm.h"
#include "cards/ui/RecBucketForm.h"
#include "cards/ui/ValidateCardResultForm.h"
#include "common/FakeSystemTree.h"
#include "common/ReaderTestUtils.h"
#include "common/SilentPlayerSink.h"
#include "common/WaitUntil.h"
#include "import/MainImportForm.h"
#include "import/ftp/FtpImportForm.h"
#include "import/ftp/FtpServerForms.h"
#include "import/ftp/FtpTestServer.h"
#include "import/ftp/MemorySecretStore.h"
#include "import/schedule/ImportSchedule.h"
#include "import/schedule/ScheduleForm.h"
#include "import/sources/SelectLibPathForm.h"
#include "main/ZLVMainForm.h"
#include "main/bucket/MainBucket.h"
#include "main/catalogue/CatalogueViews.h"
#include "main/statistics/StatisticsForm.h"
#include "main/statistics/UserStatisticsForm.h"
#include "main/wizard/StartValsWizardForm.h"
#include "order/ui/MainForm.h"
#include "order/ui/OrderWindows.h"
#include "recorder/MainRecordForm.h"
#include "recorder/PopupResultForm.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Paths.h"
#include "shared/catalogue/Catalogue.h"
#include "shared/catalogue/CatalogueEdits.h"
#include "shared/db/Database.h"
#include "shared/db/DatabaseConnections.h"
#include "shared/db/FieldCaptions.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/Language.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/AboutForm.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FormLanguage.h"
#include "shared/ui/LibraryEditForm.h"
#include "shared/ui/MemoEdit.h"
#include "shared/ui/ProgramLanguage.h"
#include "shared/ui/ProgressForm.h"
#include "shared/ui/SelectUserCodeForm.h"
#include "shared/ui/SelectUserForm.h"
#include "shared/ui/SplashScreen.h"
#include "shared/ui/TSearchForm.h"
#include "shared/ui/UserEditForm.h"
#include "shared/ui/WidgetPromptService.h"
#include "shared/ui/options/OptionsForm.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWizard>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace
{

TUserDataArray readers()
{
    return {
        Reader(QStringLiteral("17"), QStringLiteral("Иванова"), QStringLiteral("Анна"), QStringLiteral("Сергеевна"),
               1948),
        Reader(QStringLiteral("18"), QStringLiteral("Петров"), QStringLiteral("Пётр"), QStringLiteral("Ильич"), 1961),
        Reader(QStringLiteral("5"), QStringLiteral("Сидоров"), QStringLiteral("Олег"), QStringLiteral("Павлович"),
               1970)};
}

Window makeSelectUserForm(ProgramContext& context)
{
    auto* form = new TSelectUserForm(context);
    form->SetReaders(readers());
    return Window(form);
}

// As the reader choice opens it: title and prompt from the language file.
Window makeSelectUserCodeForm(ProgramContext& context)
{
    auto* form = new TSelectUserCodeForm;
    form->setWindowTitle(context.Texts().Text(QStringLiteral("txtReaderCode")));
    form->lblSelectUser->setText(context.Texts().Text(QStringLiteral("txtEnterReaderCode")));
    form->cmbUsers->SetAccessibleName(context.Texts().Text(QStringLiteral("txtEnterReaderCode")));
    form->SetReaders(readers());
    return Window(form);
}

Window makeUserEditForm(ProgramContext& context)
{
    auto* form = new TUserEditForm(context);
    form->SetData(Reader(QStringLiteral("17"), QStringLiteral("Иванова")));
    return Window(form);
}

Window makeProgressForm(ProgramContext& context)
{
    auto* form = new TFormProgress;
    // The main program puts the language on it at its start.
    ApplyLanguage(context.Language(), QString(), GetLanguageFilePath(), form);
    Window w(form);
    // do files N OF: the files bar and its label, as the copying reports them.
    w.steps[QStringLiteral("files")] = [form](const QStringList& args) {
        const int n = args.value(0).toInt();
        const int of = args.value(1).toInt();
        form->FilesLabel->setText(QStringLiteral("File %1 of %2").arg(n).arg(of));
        form->FilesProgress->setMaximum(of);
        form->FilesProgress->setValue(n);
    };
    // do fileslabel TEXT: the label alone, as a step that starts a file.
    w.steps[QStringLiteral("fileslabel")] = [form](const QStringList& args) {
        form->FilesLabel->setText(args.join(u' '));
    };
    w.steps[QStringLiteral("books")] = [form](const QStringList& args) {
        form->BooksLabel->setText(QStringLiteral("Book %1 of %2").arg(args.value(0), args.value(1)));
        form->BooksProgress->setMaximum(args.value(1).toInt());
        form->BooksProgress->setValue(args.value(0).toInt());
    };
    return w;
}

Window makeAboutForm(ProgramContext& context)
{
    auto* form = new TAboutForm(context);
    ApplyLanguage(context.Language(), QString(), GetLanguageFilePath(), form);
    return Window(form);
}

Window makeHttpDownloadForm(ProgramContext& context)
{
    auto* form = new THttpDownloadForm;
    form->setWindowTitle(context.Texts().Text(QStringLiteral("FirmwareUpdateCaption")));
    Window w(form);
    const QString url = QStringLiteral("https://www.example.org/firmware.zip");
    form->ShowConnecting(url);
    // do progress RECEIVED TOTAL: a count as the worker reports it.
    w.steps[QStringLiteral("progress")] = [form, url](const QStringList& args) {
        form->ShowProgress(url, args.value(0).toLongLong(), args.value(1).toLongLong());
    };
    return w;
}

Window makeMemoEdit(ProgramContext& context)
{
    auto* form = new TfrmMemoEdit(context);
    form->Localize(context.Language());
    form->dbmText->setPlainText(QStringLiteral("Роман в двух частях."));
    Window w(form);
    w.steps[QStringLiteral("localize")] = [form](const QStringList& args) { form->Localize(args.value(0)); };
    return w;
}

// The book card over one row of a storage made in the settings folder; the
// captions are the default language file's.
Window makeLibraryEditForm(ProgramContext& context)
{
    const QString folder = GetSettingsFolder() + QStringLiteral("Storage/");
    QDir().mkpath(folder);
    QFile::remove(folder + BooksDatabaseFileName);
    CreateDatabaseFromTemplate(BooksDatabaseFileName, folder + BooksDatabaseFileName);
    qint64 id = 0;
    {
        Database db(folder + BooksDatabaseFileName);
        for (const char* author : {"Толстой Л. Н.", "Чехов А. П."})
            db.Execute(QStringLiteral("INSERT INTO BOOKS (Author, Title, Annotation) VALUES (?, ?, ?)"),
                       {QString::fromUtf8(author), QStringLiteral("Рассказы"), QStringLiteral("Сборник.")});
        id = db.LastInsertRowId();
    }
    LoadFieldCaptions(folder + BooksDatabaseFileName, folder + QStringLiteral("none.mdb"),
                      folder + QStringLiteral("none.mdb"), folder + QStringLiteral("none.mdb"), GetLanguageFilePath());
    auto record = std::make_shared<BookEditRecord>(OpenBookForEdit(int(id), folder));
    auto* form = new TLibraryEditForm(context, *record);
    form->Storages = {Storage{folder, QStringLiteral("A"), true}};
    QObject::connect(form, &QObject::destroyed, [record] {});
    return Window(form);
}

Window makeSplash(ProgramContext&)
{
    CreateSplashScreen();
    Window w(SplashScreen());
    w.steps[QStringLiteral("line")] = [](const QStringList& args) {
        SplashAddLine(args.join(u' '), ApplicationIconPixmap());
    };
    w.steps[QStringLiteral("status")] = [](const QStringList& args) {
        SplashSetStatus(args.join(u' '), ApplicationIconPixmap());
    };
    // do box TEXT: a warning box of the start-up (a storage that cannot be
    // reached), opened from the event loop so that the step answers at once.
    w.steps[QStringLiteral("box")] = [](const QStringList& args) {
        const QString text = args.join(u' ');
        QTimer::singleShot(0, qApp, [text] {
            WidgetPromptService prompts(QStringLiteral("Varnholt Zelvor"));
            ShowWarning(prompts, text);
        });
    };
    return w;
}

class SilentRecorder : public RecorderConnection
{
public:
    RecorderState Connect() override { return RecorderState::Ready; }
};

// The main window with its peers left out: a recorder that is there, no
// import program to start, no exit.
Window makeMainForm(ProgramContext& context)
{
    MainFormServices services = DefaultMainFormServices();
    services.Recorder = std::make_unique<SilentRecorder>();
    services.StartImport = [] {};
    services.RestartImport = [] {};
    services.ExitProgram = [](int) {};
    services.MakePlayerSink = [] { return std::make_unique<SilentPlayerSink>(); };
    auto* form = new TZLVMainForm(context, std::move(services));
    form->OnLoadCatalogue = [] {};
    // No card reader here: a listing would ask to assign its slots.
    form->Views->SetCheckSlotsAssigned({});
    form->AnnotationWindow->setPlainText(QStringLiteral("Роман в двух частях."));
    Window w(form);
    // do fill: two books in the default storage listed, the first one shown
    // in the details and put into the bucket.
    w.steps[QStringLiteral("fill")] = [form, &context](const QStringList&) {
        if (!context.HasOptions())
            context.CreateOptionsAtStart();
        Database db(GetDefaultStoragePath() + BooksDatabaseFileName);
        // Added on 1 March 2025 at noon (a day number as the catalogue keeps it).
        db.Execute(
            QString::fromUtf8("INSERT INTO BOOKS (GUID, Author, Title, Annotation, AddDate) VALUES "
                              "('{0A000000-0000-0000-0000-00000000000A}', 'Толстой Л. Н.', 'Война и мир', "
                              "'Роман.', 45717.5), "
                              "('{0B000000-0000-0000-0000-00000000000B}', 'Чехов А. П.', 'Рассказы', NULL, 45717.5)"));
        form->Views->LoadCatalogue();
        form->SimpleViewNew->setCurrentIndex(form->SimpleViewNew->model()->index(0, 0));
        form->Bucket()->AddSelectedToBucket();
        // From here on the settings window and the wizard list the
        // catalogue anew, as in the program once it has started.
        form->OnLoadCatalogue = [form] { form->Views->LoadCatalogue(); };
    };
    // do wizard: the start-values wizard, opened from the event loop as its
    // menu item does, so that the step answers at once.
    // do wizard last: the open wizard turned to its last page.
    w.steps[QStringLiteral("wizard")] = [form](const QStringList& args) {
        if (args.value(0) == QLatin1String("last")) {
            if (auto* wizard = qobject_cast<TStartValsWizardForm*>(QApplication::activeModalWidget()))
                while (wizard->Wizard->currentId() != wizard->Wizard->pageIds().constLast())
                    wizard->Wizard->next();
            return;
        }
        QTimer::singleShot(0, form, [form] { form->mnuOptionsWizard->trigger(); });
    };
    // do firmware URL: the Help menu's firmware download from URL, opened
    // from the event loop as its menu item does.
    w.steps[QStringLiteral("firmware")] = [form, &context](const QStringList& args) {
        if (!context.HasOptions())
            context.CreateOptionsAtStart();
        CommonSettings values = context.Settings().Values();
        values.FirmwareUrl = args.value(0);
        context.Settings().SetValues(values);
        QTimer::singleShot(0, form, [form] { form->GetFirmwareNode->trigger(); });
    };
    return w;
}

Window makeMainRecordForm(ProgramContext& context)
{
    auto* form = new TMainRecordForm(context);
    form->StartInTray = false;
    // A clock that moves only with the steps: the speed and time left a test
    // hears stay as written.
    auto now = std::make_shared<quint32>(0);
    form->Jobs->Clock = [now] { return *now; };
    Window w(form);
    // do job READER SLOT: a job that has written half of it in two seconds.
    w.steps[QStringLiteral("job")] = [form, now](const QStringList& args) {
        TRecordParameters job;
        job.JobID = QStringLiteral("{JOB-%1}").arg(form->Jobs->rowCount());
        job.ReaderName = args.value(0);
        job.Slot = args.value(1).toInt();
        job.BookCount = 3;
        form->AddRecordingJob(job);
        *now += 2000;
        form->UpdateRecordingJob(job.JobID, 1, 4096, 2048);
    };
    w.steps[QStringLiteral("job")]({QString::fromUtf8("Иванова"), QStringLiteral("2")});
    // do result SLOT BOOKS: a job ends, and its result comes up in the
    // recorder's result window while the librarian works in this one.
    // do popup: the librarian goes over to the result window.
    QPointer<TPopupResultForm> popup = new TPopupResultForm(context);
    QObject::connect(form, &QObject::destroyed, popup, &QObject::deleteLater);
    w.steps[QStringLiteral("result")] = [&context, popup](const QStringList& args) {
        TRecordParameters job;
        job.Drive = QStringLiteral("/media/card/");
        popup->AddResult(MessageText(context.Texts(), QStringLiteral("RecordResultText"), QString(),
                                     {args.value(0).toInt(), QString(), QString::fromUtf8("Иванова"),
                                      args.value(1).toInt(), args.value(1).toInt()}),
                         job);
    };
    w.steps[QStringLiteral("popup")] = [popup](const QStringList&) {
        popup->raise();
        popup->activateWindow();
    };
    return w;
}

Window makePopupResultForm(ProgramContext& context)
{
    auto* form = new TPopupResultForm(context);
    TRecordParameters job;
    job.Drive = QStringLiteral("/media/card/");
    // The results as the recorder words them.
    for (const auto& [slot, books] : {std::pair{2, 3}, std::pair{3, 1}})
        form->AddResult(MessageText(context.Texts(), QStringLiteral("RecordResultText"), QString(),
                                    {slot, QString(), QString::fromUtf8("Иванова"), books, books}),
                        job);
    return Window(form);
}

// An import engine whose run takes the first task of the queue, its start
// heard a moment later as from the engine's thread; the steps of the import
// window report the rest of its work.
class ScriptedImportEngine : public ImportRunner
{
public:
    void StartRun() override
    {
        if (!FRunning.isEmpty())
            return;
        FRunning = QStringLiteral("{A}");
        QTimer::singleShot(0, this, [this] { Q_EMIT TaskStarted(FRunning); });
    }
    void Stop() override {}
    bool StopAndWait(int) override { return true; }
    bool Busy() const override { return !FRunning.isEmpty(); }
    QString RunningGUID() const override { return FRunning; }

    void Report(const QString& guid, qint64 total, qint64 done)
    {
        if (guid != FRunning) {
            FRunning = guid;
            Q_EMIT TaskStarted(guid);
        }
        Q_EMIT TaskProgress(guid, total, done);
    }
    void Finish()
    {
        const QString guid = FRunning;
        FRunning.clear();
        Q_EMIT TaskFinished(guid);
        Q_EMIT RunFinished();
    }

private:
    QString FRunning;
};

// The import window over a queue with two local tasks and a failed one, as
// the program opens it: the first task is started at once.
Window makeImportForm(ProgramContext& context)
{
    auto* form = new TMainImportForm(context, [](ProgramContext&) { return std::make_unique<ScriptedImportEngine>(); });
    form->CreateEngine();
    auto* engine = static_cast<ScriptedImportEngine*>(form->Engine());
    {
        Database queue(GetImportFolder() + ImportDatabaseFileName);
        Statement(queue, "DELETE FROM Queue").Execute();
        Statement(queue, "DELETE FROM Done").Execute();
        Statement(queue, "INSERT INTO Queue (GUID, Title, Author, Priority, BookSize, Progress, ErrorString) VALUES "
                         "('{A}', 'Война и мир', 'Толстой', 1, 1000, 500, NULL), "
                         "('{B}', 'Анна Каренина', 'Толстой', 2, 2000, 0, NULL), "
                         "('{C}', 'Воскресение', 'Толстой', 3, 100, 0, 'Нет файлов')")
            .Execute();
    }
    form->FinishActivation(false);
    Window w(form);
    // do progress GUID DONE TOTAL: a report of the engine on the task (which
    // it starts first when another one ran).
    w.steps[QStringLiteral("progress")] = [engine](const QStringList& args) {
        engine->Report(args.value(0), args.value(2).toLongLong(), args.value(1).toLongLong());
    };
    // do finish GUID: the task is imported (its finished row written, its
    // queue row gone) and the run ends.
    w.steps[QStringLiteral("finish")] = [engine](const QStringList& args) {
        {
            Database queue(GetImportFolder() + ImportDatabaseFileName);
            queue.Execute(QStringLiteral("INSERT INTO Done (GUID, Title, Author, BookSize, PercentDone) "
                                         "SELECT GUID, Title, Author, BookSize, 100 FROM Queue WHERE GUID = ?"),
                          {args.value(0)});
            queue.Execute(QStringLiteral("DELETE FROM Queue WHERE GUID = ?"), {args.value(0)});
        }
        engine->Finish();
    };
    // do language NAME: the librarian chose another language in the main
    // program, and the window is brought from the tray.
    w.steps[QStringLiteral("language")] = [form, &context](const QStringList& args) {
        ChooseLanguage(context, args.value(0));
        form->RestoreFromTray();
    };
    // do queue GUID TITLE: the folder source (bnImportFolder) asks for the
    // book's card, a dialog named "BookCard" with its OK button; OK queues
    // the book as the card's confirmation does. The step returns at once,
    // with the card up.
    auto book = std::make_shared<QStringList>();
    form->OnHooks.ImportFolder = [form, book] {
        QDialog card(form);
        card.setObjectName(QStringLiteral("BookCard"));
        card.setWindowTitle(QStringLiteral("BookCard"));
        auto* ok = new TAccTntBitBtn(&card);
        ok->setText(QStringLiteral("OK"));
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &card, &QDialog::accept);
        (new QVBoxLayout(&card))->addWidget(ok);
        if (card.exec() != QDialog::Accepted)
            return;
        Database queue(GetImportFolder() + ImportDatabaseFileName);
        queue.Execute(QStringLiteral("INSERT INTO Queue (GUID, Title, Author, Priority, BookSize, Progress) "
                                     "VALUES (?, ?, 'Чехов', 10, 3000, 0)"),
                      {book->value(0), book->value(1)});
    };
    // do pause FOLDER: the free-space watch refused the run a file for the
    // storage FOLDER (the schedule and the watch are plugged in at the
    // first pause).
    auto schedule = std::make_shared<QPointer<ImportSchedule>>();
    w.steps[QStringLiteral("pause")] = [form, schedule, &context](const QStringList& args) {
        if (!*schedule)
            *schedule = new ImportSchedule(context, *form);
        Q_EMIT(*schedule)->Watch().ImportPaused({args.value(0)});
    };
    w.steps[QStringLiteral("queue")] = [form, book](const QStringList& args) {
        *book = {args.value(0), args.mid(1).join(u' ')};
        QTimer::singleShot(0, form,
                           [form] { form->findChild<QPushButton*>(QStringLiteral("bnImportFolder"))->click(); });
    };
    return w;
}

// The record dialog over a card folder with one book on it and an empty
// bucket.
Window makeRecBucketForm(ProgramContext& context)
{
    const QString card = GetSettingsFolder() + QStringLiteral("card");
    QDir(card).removeRecursively();
    QDir().mkpath(card + QStringLiteral("/BOOK_001"));
    BookTagValues book;
    book.Title = QString::fromUtf8("Первая");
    book.File_num = 1;
    book.Total_size_KB = 1;
    book.Total_length_SEC = 3725;
    QFile playList(card + QStringLiteral("/BOOK_001.m3u"));
    if (playList.open(QIODevice::WriteOnly))
        playList.write(EncodeBookPlayList(BookTagsOf(book), {QStringLiteral("BOOK_001\\0001.mp3")}));
    playList.close();
    auto* form = new TRecBucketForm(context);
    form->SetCard(card, qint64(1) << 30, 32768);
    form->FillRemovableBooks();
    Window w(form);
    // do fill: two books of a storage in the bucket list.
    w.steps[QStringLiteral("fill")] = [form](const QStringList&) {
        const QString storage = GetSettingsFolder() + QStringLiteral("BucketStorage/");
        const QByteArray mp3 = RecordingFormatMp3(1.0);
        for (int id : {1, 2}) {
            const QString folder = storage + QString::number(id);
            WriteBytes(folder + QStringLiteral("/01.mp3"), mp3);
            form->AddBucketBook(id, storage, QString::fromUtf8("Книга %1").arg(id), folder, QString(), QString(),
                                QString(), false);
        }
        // A chosen book: the commands on it come on.
        form->ListBucketBooks->setCurrentIndex(form->ListBucketBooks->model()->index(1, 0));
    };
    return w;
}

// The playlist editor with three entries of a book.
Window makePlayListEditForm(ProgramContext& context)
{
    auto* form = new TPlayListEditForm(context);
    form->SetLines({QStringLiteral("BOOK_001\\0001.mp3"), QStringLiteral("BOOK_001\\0002.mp3"),
                    QStringLiteral("BOOK_001\\0003.mp3")});
    return Window(form);
}

// A statistics file with two workstations' issues of one day to one reader.
QString makeStatisticsFile()
{
    const QString file = GetSettingsFolder() + StatisticsDatabaseFileName;
    QFile::remove(file);
    CreateDatabaseFromTemplate(StatisticsDatabaseFileName, file);
    Database db(file);
    db.Execute("INSERT INTO Books (GUID, Title, Author, Subject, File_num, Total_size_KB, Total_length_SEC) "
               "VALUES ('{B1}', 'Война и мир', 'Толстой', 'Роман', 10, 1536, 5400)");
    db.Execute("INSERT INTO Users (GUID, Code, Surname, Name, Patronymic) VALUES "
               "('{U1}', '17', 'Иванова', 'Анна', 'Сергеевна')");
    db.Execute("INSERT INTO Orders (BookGUID, UserGUID, DateTime, Workstation, BaseAlias) VALUES "
               "('{B1}', '{U1}', 45366.5, 'Абонемент', 'Фонд'), ('{B1}', '{U1}', 45366.6, 'Зал', 'Фонд')");
    return file;
}

// The library statistics over that file, in the language the programs ship
// with.
Window makeStatisticsForm(ProgramContext& context)
{
    const QString file = makeStatisticsFile();
    auto* form = new TStatisticsForm(context);
    ApplyLanguage(context.Language(), QString(), GetLanguageFilePath(), form);
    form->Prepare(file);
    return Window(form);
}

// The statistics of the reader of those issues.
Window makeUserStatisticsForm(ProgramContext& context)
{
    const QString file = makeStatisticsFile();
    TUserData reader = readers().front();
    reader.GUID = QStringLiteral("{U1}");
    auto* form = new TUserStatisticsForm(context);
    ApplyLanguage(context.Language(), QString(), GetLanguageFilePath(), form);
    form->Prepare(file, reader);
    return Window(form);
}

// One card reader on a USB port with a card in it, where the slot pages look
// for cards when the program reads the machine's own (a test's context has
// its fake media and keeps them). Only before the program's first look.
void GiveOneCardReader(ProgramContext& context)
{
    static FakeSystemTree tree;
    static QTemporaryDir card;
    if (tree.DeviceNumber(QStringLiteral("sdb")).isEmpty()) {
        const QString hub = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1");
        tree.AddHub(hub, 4);
        tree.AddUsbDisk(hub + QStringLiteral("/1-1"), {QStringLiteral("sdb"), 4096});
        tree.AddPartition(QStringLiteral("sdb"), 1);
        tree.Mount(QStringLiteral("sdb1"), card.path());
    }
    if (context.Environment().SystemRoot.isEmpty())
        context.Environment().SystemRoot = tree.Root();
}

// The settings window over the settings of a first start: the default
// storage alone, four free slots, a card in a reader.
Window makeOptionsForm(ProgramContext& context)
{
    if (!context.HasOptions())
        context.CreateOptionsAtStart();
    GiveOneCardReader(context);
    auto* form = new TOptionsForm(context);
    form->FormShow();
    Window w(form);
    // do slots: the slots page with the USB slots switched on, its first
    // slot chosen and the focus on "Assign slot".
    w.steps[QStringLiteral("slots")] = [form](const QStringList&) {
        form->ShowPage(OptionsPage::Slots);
        if (!form->cbUseMultiUsb->isChecked())
            form->cbUseMultiUsb->click();
        form->lbxSlotBox->SetItemIndex(0);
        form->btnAssignSlot->setFocus();
    };
    return w;
}

// The schedule window with the start at 9:30 switched on, the stop off.
Window makeScheduleForm(ProgramContext& context)
{
    TIniFileW(GetSettingsFilePath())
        .WriteStrings({{QStringLiteral("Import"), QStringLiteral("ScheduleStart"), QStringLiteral("1")},
                       {QStringLiteral("Import"), QStringLiteral("ScheduleStartHour"), QStringLiteral("9")},
                       {QStringLiteral("Import"), QStringLiteral("ScheduleStartMin"), QStringLiteral("30")},
                       {QStringLiteral("Import"), QStringLiteral("ScheduleStop"), QStringLiteral("0")}});
    auto* form = new TScheduleForm(context, GetSettingsFilePath());
    form->ApplyTexts();
    return Window(form);
}

// The storage choice of the import sources, three storages offered.
Window makeSelectLibPath(ProgramContext& context)
{
    auto* form = new TfrmSelectLibPath(context);
    form->Localize(context.Language());
    form->SetAliases({QStringLiteral("Фонд"), QStringLiteral("Филиал"), QStringLiteral("Архив")});
    return Window(form);
}

// The start-values wizard over the settings of a first start, a card in a
// reader; "do next N" turns N pages.
Window makeStartValsWizardForm(ProgramContext& context)
{
    if (!context.HasOptions())
        context.CreateOptionsAtStart();
    GiveOneCardReader(context);
    auto* form = new TStartValsWizardForm(context);
    Window window(form);
    window.steps[QStringLiteral("next")] = [form](const QStringList& args) {
        for (int i = 0; i < args.value(0, QStringLiteral("1")).toInt(); ++i)
            form->Wizard->next();
    };
    return window;
}

// The report of a card's playlist check with two findings.
Window makeValidateCardResultForm(ProgramContext& context)
{
    auto* form = new TValidateCardResultForm(context);
    form->Localize(context.Language());
    form->SetReport(MessageText(context.Texts(), QStringLiteral("NotExistsFileReferenceText"), QString(),
                                {QStringLiteral("BOOK_001.m3u"), QStringLiteral("0002.mp3")}) +
                    QStringLiteral("\r\n"));
    return Window(form);
}

// The search window over the default storage of a first start.
Window makeSearchForm(ProgramContext& context)
{
    if (!context.HasOptions())
        context.CreateOptionsAtStart();
    auto* form = new TSearchForm(context);
    // As the main window localizes it: the joining words and the item of
    // all storages come from the language file.
    TiniQuenbyLanguage language(GetLanguageFilePath());
    form->Localize(language);
    form->InitFieldCombos();
    form->ResetConditions();
    Window w(form);
    // do fill: every row switched on, the second on a date column (its two
    // date pickers in place of the edit).
    w.steps[QStringLiteral("fill")] = [form](const QStringList&) {
        for (int n = 2; n <= TSearchForm::RowCount; ++n)
            form->RowCheck(n)->setChecked(true);
        for (int i = 0; i < form->RowCombo(2)->count(); ++i)
            if (form->GetFieldName(i) == QLatin1String("AddDate"))
                form->RowCombo(2)->setCurrentIndex(i);
    };
    return w;
}

// The import program's queue file in the settings folder with two FTP
// servers in it.
QString makeQueueWithServers()
{
    const QString path = GetSettingsFolder() + QStringLiteral("ftp-") + ImportDatabaseFileName;
    QFile::remove(path);
    CreateDatabaseFromTemplate(ImportDatabaseFileName, path);
    Database(path).Execute(QString::fromUtf8("INSERT INTO FtpServers (Name, Host) VALUES "
                                             "('Центральная', 'ftp.example.org'), ('Филиал', 'ftp.example.net')"));
    return path;
}

Window makeFtpServerForm(ProgramContext& context)
{
    auto* form = new TFtpServerForm(context);
    form->ApplyTexts();
    TFtpServerData server;
    server.Name = QString::fromUtf8("Центральная");
    server.Host = QStringLiteral("ftp.example.org");
    server.UserName = QStringLiteral("reader");
    server.Folder = QStringLiteral("lib");
    form->SetData(server);
    return Window(form);
}

// The server list over two servers, with a keyring in memory that lives as
// long as the window.
Window makeFtpServersForm(ProgramContext& context)
{
    auto keyring = std::make_shared<MemorySecretStore>();
    auto* form = new TFtpServersForm(context, *keyring, {});
    QObject::connect(form, &QObject::destroyed, [keyring] {});
    form->Localize(context.Language());
    form->LoadFtpServers(makeQueueWithServers());
    return Window(form);
}

Window makeFtpSelectForm(ProgramContext& context)
{
    auto* form = new TFtpSelectForm(context);
    form->ApplyTexts();
    FillServerListBox(*form->lbxServers, makeQueueWithServers());
    return Window(form);
}

// The import from a real FTP server on this machine that publishes two new
// books: the window fetches the catalogue when shown and then lists them.
Window makeFtpImportForm(ProgramContext& context)
{
    auto server = std::make_shared<FtpTestServer>();
    const QString lib = server->Root() + QStringLiteral("/lib/");
    QDir().mkpath(lib);
    CreateDatabaseFromTemplate(BooksDatabaseFileName, lib + BooksDatabaseFileName);
    {
        Database db(lib + BooksDatabaseFileName);
        db.Execute("INSERT INTO BOOKS (ID, GUID, Title, Author, Subject, Total_size_KB) VALUES "
                   "(1, '{0A000000-0000-0000-0000-00000000000A}', 'Война и мир', 'Толстой Л. Н.', 'Роман', 1536), "
                   "(2, '{0B000000-0000-0000-0000-00000000000B}', 'Рассказы', 'Чехов А. П.', 'Рассказ', 2048)");
    }
    FtpImportFormEnvironment environment;
    environment.TempImportFolder = GetSettingsFolder() + QStringLiteral("TempImport/");
    auto* form = new TfrmFtpImport(context, server->Server(), environment);
    QObject::connect(form, &QObject::destroyed, [server] {});
    Window w(form);
    w.ready = [form] { return form->chbNewGUIDs->isVisible(); };
    return w;
}

// The order tool's window as it stands in for a missing tray; a pass does
// nothing.
Window makeOrderMainForm(ProgramContext& context)
{
    // A pass goes on, reporting its progress, until "do endpass"; until a
    // "do pass" it ends at once.
    auto passGoesOn = std::make_shared<bool>(false);
    auto* form = new TMainForm(context, [passGoesOn](PromptService&, const std::function<void()>& progress) {
        while (*passGoesOn)
            progress();
    });
    Window w(form);
    // do start: the tool's start, its icon in the tray when there is one.
    w.steps[QStringLiteral("start")] = [form](const QStringList&) { form->Start(); };
    // do pass: an ordering pass starts, as the hot key starts it, and lasts.
    w.steps[QStringLiteral("pass")] = [form, passGoesOn](const QStringList&) {
        *passGoesOn = true;
        QTimer::singleShot(0, form, &TMainForm::actStartOrderExecute);
    };
    w.steps[QStringLiteral("endpass")] = [passGoesOn](const QStringList&) { *passGoesOn = false; };
    // do language NAME: the language chosen in the language file meanwhile,
    // taken up as the tool starts.
    w.steps[QStringLiteral("language")] = [form, &context](const QStringList& args) {
        TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(args.value(0));
        form->TrayIconClick(QSystemTrayIcon::Trigger);
    };
    return w;
}

// The order tool's windows as its main window puts the language on them.
Window makeWaitDialogForm(ProgramContext& context)
{
    auto* form = new TWaitDialogForm;
    ApplyLanguage(context.Language(), QStringLiteral("ZlvOrder"), GetLanguageFilePath(), form);
    return Window(form);
}

Window makeOrderAboutForm(ProgramContext& context)
{
    auto* form = new order::TAboutForm;
    ApplyLanguage(context.Language(), QStringLiteral("ZlvOrder"), GetLanguageFilePath(), form);
    return Window(form);
}

} // namespace

const std::map<QString, WindowMaker>& WindowTable()
{
    static const std::map<QString, WindowMaker> table = {
        {QStringLiteral("SelectUserForm"), makeSelectUserForm},
        {QStringLiteral("SelectUserCodeForm"), makeSelectUserCodeForm},
        {QStringLiteral("UserEditForm"), makeUserEditForm},
        {QStringLiteral("FormProgress"), makeProgressForm},
        {QStringLiteral("frmMemoEdit"), makeMemoEdit},
        {QStringLiteral("LibraryEditForm"), makeLibraryEditForm},
        {QStringLiteral("SplashScreen"), makeSplash},
        {QStringLiteral("ZLVMainForm"), makeMainForm},
        {QStringLiteral("MainRecordForm"), makeMainRecordForm},
        {QStringLiteral("PopupResultForm"), makePopupResultForm},
        {QStringLiteral("MainImportForm"), makeImportForm},
        {QStringLiteral("RecBucketForm"), makeRecBucketForm},
        {QStringLiteral("PlayListEditForm"), makePlayListEditForm},
        {QStringLiteral("StatisticsForm"), makeStatisticsForm},
        {QStringLiteral("ScheduleForm"), makeScheduleForm},
        {QStringLiteral("frmSelectLibPath"), makeSelectLibPath},
        {QStringLiteral("OptionsForm"), makeOptionsForm},
        {QStringLiteral("StartValsWizardForm"), makeStartValsWizardForm},
        {QStringLiteral("AboutForm"), makeAboutForm},
        {QStringLiteral("HttpDownloadForm"), makeHttpDownloadForm},
        {QStringLiteral("UserStatisticsForm"), makeUserStatisticsForm},
        {QStringLiteral("ValidateCardResultForm"), makeValidateCardResultForm},
        {QStringLiteral("SearchFields"), makeSearchForm},
        {QStringLiteral("FtpServerForm"), makeFtpServerForm},
        {QStringLiteral("FtpServersForm"), makeFtpServersForm},
        {QStringLiteral("FtpSelectForm"), makeFtpSelectForm},
        {QStringLiteral("frmFtpImport"), makeFtpImportForm},
        {QStringLiteral("ZlvOrder.MainForm"), makeOrderMainForm},
        {QStringLiteral("ZlvOrder.WaitDialogForm"), makeWaitDialogForm},
        {QStringLiteral("ZlvOrder.AboutForm"), makeOrderAboutForm},
    };
    return table;
}

void InstallLanguageFile(ProgramContext& context)
{
    QDir().mkpath(GetSettingsFolder());
    QFile::remove(GetLanguageFilePath());
    QFile::copy(QStringLiteral(ZLV_SOURCE_DIR "/data/locals.ini"), GetLanguageFilePath());
    context.Texts().Load();
}

void CloseWindow(Window& window)
{
    if (window.widget && window.widget == SplashScreen())
        ReleaseSplashScreen();
    else
        delete window.widget.data();
    window = Window();
}

QString ShowFilled(Window& window)
{
    if (!window.widget)
        return QStringLiteral("no window");
    QWidget* w = window.widget;
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w))
        return QStringLiteral("the window does not become active");
    if (window.ready && !WaitUntil(window.ready, 20000))
        return QStringLiteral("the window does not fill");
    if (const auto fill = window.steps.find(QStringLiteral("fill")); fill != window.steps.end())
        fill->second({});
    return QString();
}

void ChooseLanguage(ProgramContext& context, const QString& language)
{
    TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(language);
    context.Texts().Load();
    // As each program does at its start.
    ApplyProgramLanguage(language);
}

QString ControlName(const QWidget* w)
{
    if (!w->objectName().isEmpty())
        return w->objectName();
    QString name = QString::fromLatin1(w->metaObject()->className());
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (!p->objectName().isEmpty())
            return name + QStringLiteral(" in ") + p->objectName();
    return name;
}

bool ShownIn(const QWidget* w, const QWidget* window)
{
    return w->window() == window && w->isVisibleTo(window) && w->isVisible();
}

void ForEachOtherPage(QWidget* window, const std::function<void(const QString& where)>& look)
{
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        if (!ShownIn(tabs, window))
            continue;
        const int shown = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i)
            if (i != shown && tabs->isTabEnabled(i)) {
                tabs->setCurrentIndex(i);
                look(tabs->objectName() + QStringLiteral(" page ") + tabs->tabText(i));
            }
        tabs->setCurrentIndex(shown);
    }
    for (QStackedWidget* stack : window->findChildren<QStackedWidget*>()) {
        // A tab control's own stack is walked through its tabs.
        if (!ShownIn(stack, window) || qobject_cast<QTabWidget*>(stack->parentWidget()))
            continue;
        const int shown = stack->currentIndex();
        for (int i = 0; i < stack->count(); ++i)
            if (i != shown) {
                stack->setCurrentIndex(i);
                look(ControlName(stack) + QStringLiteral(" page ") + ControlName(stack->widget(i)));
            }
        stack->setCurrentIndex(shown);
    }
    QList<QWizard*> wizards = window->findChildren<QWizard*>();
    if (auto* self = qobject_cast<QWizard*>(window))
        wizards.append(self);
    for (QWizard* wizard : wizards) {
        std::set<int> seen{wizard->currentId()};
        for (;;) {
            wizard->next();
            if (!seen.insert(wizard->currentId()).second)
                break;
            look(QStringLiteral("wizard page ") + ControlName(wizard->currentPage()));
        }
    }
}
