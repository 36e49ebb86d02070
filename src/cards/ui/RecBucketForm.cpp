/*
 * Runs the dialog that records books on a card. The left list is the bucket of books waiting to be
 * recorded. The right list shows the card's own books, bold and grey, with the chosen books
 * appended below them. Moving books between the lists checks whether a book was already issued and
 * whether it fits the space left; the dialog can also reorder the bucket, delete a card book and
 * repack the card, and accept on Rec. Each row carries its data on its first cell, and every
 * action runs through runCaught and then updates the enabled actions. The splitter is kept as a
 * share of the window width and, with the column widths, saved and restored through FormStorage1.
 */
#include "cards/ui/RecBucketForm.h"

#include "cards/CardLayout.h"
#include "cards/CardPacker.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/DelphiFormat.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Prompts.h"
#include "shared/db/FieldCaptions.h"
#include "shared/lang/AccessibilityTexts.h"
#include "shared/lang/Language.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/lang/MessageText.h"
#include "shared/options/Options.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/ControlSizes.h"
#include "shared/ui/ListUtils.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{

// Data of a row, kept on its first cell.
constexpr int EntryRole = Qt::UserRole + 1;   // RecBucketEntry of a bucket or chosen book
// Only rows added by appendChosenRow set this; the card's own books lack it, so reading it gives
// false.
constexpr int ChosenRole = Qt::UserRole + 2;  // true on the card list for a chosen book
// Set on the first cell of every row, the card's own books included; the status bar and the spoken
// texts add it up.
constexpr int SizeRole = Qt::UserRole + 3;    // bytes on the card
constexpr int SecondsRole = Qt::UserRole + 4; // playing time

// A book already issued to the reader, on either list.
const QColor IssuedBackground(0xC0, 0xDC, 0xC0);

// A column's caption without its unit in brackets ("Size (bytes)"), as the
// row says it before the value with its unit.
QString UpToBracket(const QString& caption)
{
    // Example: "Размер (байт)" gives "Размер"; a caption without a bracket comes back whole,
    // trimmed.
    const qsizetype bracket = caption.indexOf(u'(');
    return (bracket < 0 ? caption : caption.left(bracket)).trimmed();
}

TAccTntListView* MakeList(const char* name, QWidget* parent)
{
    auto* list = new TAccTntListView(parent);
    list->setObjectName(QLatin1String(name));
    list->SetColumns({QStringLiteral("Книга"), QStringLiteral("Размер (байт)"), QStringLiteral("Время (ч:мм:сс)")});
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setSectionsClickable(false);
    // Every column keeps the width the librarian gave it (a stretched last
    // column would store the window's width, not hers).
    list->header()->setStretchLastSection(false);
    // These are starting widths only: the constructor widens them to the captions, and FormRestore
    // puts back stored ones.
    list->setColumnWidth(0, 180);
    list->setColumnWidth(1, 90);
    list->setColumnWidth(2, 70);
    // The menu request is answered in connectLists by showing PopupMenu at the pointer.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    return list;
}

QLabel* MakeCaptionPanel(const char* name, const QString& text, QWidget* parent)
{
    auto* panel = new QLabel(text, parent);
    panel->setObjectName(QLatin1String(name));
    panel->setAutoFillBackground(true);
    panel->setStyleSheet(QStringLiteral("QLabel { background: #0000FF; color: white; font-weight: bold; }"));
    panel->setMargin(3);
    return panel;
}

// A list under its caption panel, as one pane of the splitter.
QWidget* MakeCaptionedList(QWidget* parent, const char* panelName, const QString& caption, const char* listName,
                           QLabel*& panel, TAccTntListView*& list)
{
    // The panel and the list come back through the reference parameters, so the caller's members
    // point to them.
    auto* pane = new QWidget(parent);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panel = MakeCaptionPanel(panelName, caption, pane);
    list = MakeList(listName, pane);
    layout->addWidget(panel);
    layout->addWidget(list);
    return pane;
}

} // namespace

TRecBucketForm::TRecBucketForm(ProgramContext& context, QWidget* parent)
    : ZlvDialog(context, parent), FContext(context), FCard(context)
{
    FContext.WriteLog(QStringLiteral("TRecBucketForm.FormCreate"));
    setObjectName(QStringLiteral("RecBucketForm"));
    // This is the built-in title; the language file may replace it below.
    FCard.CaptionText = QStringLiteral("Запись на карту");
    setMinimumSize(640, 510);
    resize(760, 540);
    // The actions come first, because createPanes builds its buttons and menu from them.
    createActions();
    // These hooks are what the three card-service actions call. UpdateActions enables each of
    // those actions only while its hook is set.
    OnCheckFlashPlayLists = [this] { CheckFlashPlayListsExecute(); };
    OnFormatFlash = [this] { bnFormatFlashClick(); };
    OnRecFirmware = [this] { bnRecFirmwareClick(); };
    createPanes();
    connectLists();
    // FormStorage1 calls these to save and restore the splitter ratio and the column widths.
    FormStorage1->OnStore = [this](TExRegIniFile& store, const QString& section) { FormStore(store, section); };
    FormStorage1->OnRestore = [this](TExRegIniFile& store, const QString& section) { FormRestore(store, section); };
    try {
        Localize(FContext.Language());
        TiniQuenbyLanguage language(GetLanguageFilePath());
        FCard.CaptionText = language.ReadText(QStringLiteral("FormCartRecCaption"), FCard.CaptionText);
    } catch (const std::exception& e) {
        // The designed texts stay; the dialog works without the language file.
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
    }
    setWindowTitle(FCard.CaptionText);
    // Both lists open with every column in sight, whatever their captions
    // need in the language shown.
    int rest = sizeHint().width();
    int lists = 0;
    for (QTreeView* list : {static_cast<QTreeView*>(ListBucketBooks), static_cast<QTreeView*>(ListRemovableBooks)}) {
        WidenColumnsToCaptions(list);
        rest -= list->sizeHint().width();
        lists += WidthToShowAllColumns(list);
    }
    resize(qMax(width(), rest + lists), height());
    // Any focus change refreshes the actions, since BookUp and BookDown depend on where the focus
    // is. The connection is kept so that the destructor can undo it.
    FFocusWatch = connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });
    UpdateActions();
    FContext.WriteLog(QStringLiteral("TRecBucketForm.FormCreate Finish"));
}

TRecBucketForm::~TRecBucketForm()
{
    // The controls go after this body; the focus they give up is no longer
    // ours to follow.
    disconnect(FFocusWatch);
}

QAction* TRecBucketForm::makeAction(const char* name, const char* shortcut, const QString& caption,
                                    void (TRecBucketForm::*work)())
{
    auto* action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(QKeySequence(QLatin1String(shortcut)));
    // WindowShortcut makes each shortcut work from any control of this window.
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    // A null work leaves the action unconnected; createActions connects those actions itself.
    if (work)
        connect(action, &QAction::triggered, this, [this, work] { runCaught([this, work] { (this->*work)(); }); });
    return action;
}

void TRecBucketForm::createActions()
{
    using F = TRecBucketForm;
    AddBook = makeAction("AddBook", "Ctrl+B", QStringLiteral("Add the book to the card"), &F::AddBookExecute);
    AddAllBooks = makeAction("AddAllBooks", "Ctrl+A", QStringLiteral("Add all books"), &F::AddAllBooksExecute);
    RemoveBook =
        makeAction("RemoveBook", "Ctrl+R", QStringLiteral("Return the book to the bucket"), &F::RemoveBookExecute);
    RemoveAllBooks =
        makeAction("RemoveAllBooks", "Ctrl+S", QStringLiteral("Return all books"), &F::RemoveAllBooksExecute);
    DeleteBook =
        makeAction("DeleteBook", "Ctrl+D", QStringLiteral("Delete the book from the card"), &F::DeleteBookExecute);
    Rec = makeAction("Rec", "Ctrl+E", QStringLiteral("Record"), &F::RecExecute);
    BookUp = makeAction("BookUp", "Ctrl+U", QStringLiteral("Move the book up"), &F::BookUpExecute);
    BookDown = makeAction("BookDown", "Ctrl+O", QStringLiteral("Move the book down"), &F::BookDownExecute);
    OrderBooks = makeAction("OrderBooks", "Ctrl+T", QStringLiteral("Order the card"), &F::OrderBooksExecute);
    CheckFlashPlayLists =
        makeAction("CheckFlashPlayLists", "Ctrl+F", QStringLiteral("Check the card's playlists"), nullptr);
    Cancel = makeAction("Cancel", "Ctrl+C", QStringLiteral("Cancel"), nullptr);
    FormatFlash = makeAction("FormatFlash", "Ctrl+H", QStringLiteral("Format the card"), nullptr);
    RecFirmware = makeAction("RecFirmware", "Ctrl+G", QStringLiteral("Write the player's firmware"), nullptr);
    connect(Cancel, &QAction::triggered, this, &QDialog::reject);
    // The std::function member is read when the action triggers, not when it is connected, so a
    // hook set or changed later takes effect. An empty hook does nothing.
    const auto hook = [this](QAction* action, std::function<void()> TRecBucketForm::*member) {
        connect(action, &QAction::triggered, this, [this, member] {
            if (this->*member)
                runCaught(this->*member);
        });
    };
    hook(CheckFlashPlayLists, &F::OnCheckFlashPlayLists);
    hook(FormatFlash, &F::OnFormatFlash);
    hook(RecFirmware, &F::OnRecFirmware);
    const QStyle* s = style();
    AddBook->setIcon(s->standardIcon(QStyle::SP_ArrowRight));
    AddAllBooks->setIcon(s->standardIcon(QStyle::SP_MediaSeekForward));
    RemoveBook->setIcon(s->standardIcon(QStyle::SP_ArrowLeft));
    RemoveAllBooks->setIcon(s->standardIcon(QStyle::SP_MediaSeekBackward));
    DeleteBook->setIcon(s->standardIcon(QStyle::SP_TrashIcon));
    Rec->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
    BookUp->setIcon(s->standardIcon(QStyle::SP_ArrowUp));
    BookDown->setIcon(s->standardIcon(QStyle::SP_ArrowDown));
    OrderBooks->setIcon(s->standardIcon(QStyle::SP_BrowserReload));
    CheckFlashPlayLists->setIcon(s->standardIcon(QStyle::SP_FileDialogContentsView));
    Cancel->setIcon(s->standardIcon(QStyle::SP_DialogCancelButton));
    FormatFlash->setIcon(s->standardIcon(QStyle::SP_DriveFDIcon));
    RecFirmware->setIcon(s->standardIcon(QStyle::SP_ComputerIcon));
}

void TRecBucketForm::createPanes()
{
    QWidget* left = MakeCaptionedList(this, "pnlBucketBooks", QStringLiteral("Книги для записи"), "ListBucketBooks",
                                      pnlBucketBooks, ListBucketBooks);

    auto* right = new QWidget(this);
    auto* rightLayout = new QHBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    Panel = new QWidget(right);
    Panel->setObjectName(QStringLiteral("Panel"));
    auto* buttons = new QVBoxLayout(Panel);
    buttons->setContentsMargins(2, 2, 2, 10);
    // This order sets the order of the buttons, their tab order (connectLists walks them in
    // creation order) and the order of the context menu.
    const QList<QAction*> panelActions = {AddBook,     AddAllBooks, RemoveBook, RemoveAllBooks, DeleteBook,
                                          BookUp,      BookDown,    Rec,        OrderBooks,     CheckFlashPlayLists,
                                          FormatFlash, RecFirmware};
    for (QAction* action : panelActions) {
        auto* button = new QToolButton(Panel);
        button->setObjectName(QStringLiteral("bt") + action->objectName());
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setFocusPolicy(Qt::StrongFocus);
        buttons->addWidget(button);
        // FMoveButtons lets UpdateActions keep BookUp and BookDown enabled while the focus is on
        // their own buttons, where a click or Tab leaves it.
        if (action == BookUp || action == BookDown)
            FMoveButtons.append(button);
    }
    buttons->addStretch(1);
    auto* cancelButton = new QToolButton(Panel);
    cancelButton->setObjectName(QStringLiteral("btCancel"));
    cancelButton->setDefaultAction(Cancel);
    cancelButton->setFocusPolicy(Qt::StrongFocus);
    buttons->addWidget(cancelButton);
    QWidget* cardSide = MakeCaptionedList(right, "pnlRemovableBooks", QStringLiteral("Книги на карте"),
                                          "ListRemovableBooks", pnlRemovableBooks, ListRemovableBooks);
    rightLayout->addWidget(Panel);
    rightLayout->addWidget(cardSide, 1);

    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setChildrenCollapsible(false);
    Splitter->addWidget(left);
    Splitter->addWidget(right);
    // The position is kept as the left pane's share of the window width: a left pane of 300 in a
    // window 760 wide stores about 0.395.
    connect(Splitter, &QSplitter::splitterMoved, this, [this] {
        if (width() > 0)
            FSplitterRatio = double(Splitter->sizes().value(0)) / width();
    });

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    FStatusBucket = new QLabel(StatusBar);
    // The middle label stays empty. UpdateBucketStatus and resizeEvent keep it as wide as the
    // button panel, so the panel's width separates the two texts.
    FStatusSpacer = new QLabel(StatusBar);
    FStatusCard = new QLabel(StatusBar);
    StatusBar->addWidget(FStatusBucket, 1);
    StatusBar->addWidget(FStatusSpacer);
    StatusBar->addWidget(FStatusCard, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Splitter, 1);
    layout->addWidget(StatusBar);

    // The context menu offers the panel's actions, then Cancel after a separator, on both lists.
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addActions(panelActions);
    PopupMenu->addSeparator();
    PopupMenu->addAction(Cancel);
}

void TRecBucketForm::connectLists()
{
    for (TAccTntListView* list : {ListBucketBooks, ListRemovableBooks}) {
        // The screen reader asks ListText for a list's spoken text and ItemText for a row's.
        list->SetOnGetListTextToSpeak(
            [this](QObject* sender, QString& text) { text = ListText(static_cast<const TAccTntListView*>(sender)); });
        list->SetOnGetListItemTextToSpeak([this](QObject* sender, const QModelIndex& item, QString& text) {
            text = ItemText(static_cast<const TAccTntListView*>(sender), item.row());
        });
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
        connect(list->Items(), &QAbstractItemModel::rowsInserted, this, [this] { UpdateActions(); });
        connect(list->Items(), &QAbstractItemModel::rowsRemoved, this, [this] { UpdateActions(); });
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint& pos) { PopupMenu->popup(list->viewport()->mapToGlobal(pos)); });
        // The filter on the list answers FocusIn; the filter on the card list's viewport answers
        // tool tips.
        list->installEventFilter(this);
    }
    ListRemovableBooks->viewport()->installEventFilter(this);

    setTabOrder(ListBucketBooks, Panel->findChild<QToolButton*>(QStringLiteral("btAddBook")));
    QWidget* previous = ListBucketBooks;
    // Direct children come in creation order: the panel's buttons, then btCancel, which leads on
    // to the card list.
    for (QToolButton* button : Panel->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        setTabOrder(previous, button);
        previous = button;
    }
    setTabOrder(previous, ListRemovableBooks);
}

void TRecBucketForm::runCaught(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        // The error is logged and shown. UpdateActions below runs after success and failure alike.
        ShowError(FContext.Prompts(), FContext.UserText(e));
    }
    UpdateActions();
}

CardLayout TRecBucketForm::Layout() const
{
    // The layout is built anew from the current card drive on each call, so a drive set by SetCard
    // takes effect at once. Without options the default playlist extension is used.
    auto& context = const_cast<ProgramContext&>(FContext);
    const QString ext = context.HasOptions() ? context.Settings().Values().PlayListFileExt : DefaultPlayListFileExt;
    return CardLayout(FCard.CardDrive, ext);
}

// ---------------------------------------------------------------- the card

void TRecBucketForm::SetCard(const QString& cardDrive, qint64 freeSpace, qint64 clusterSize, int slotNumber)
{
    FCard.CardDrive = cardDrive;
    FCard.FreeSpace = freeSpace;
    FCard.ClusterSize = clusterSize;
    FCard.SlotNumber = slotNumber;
}

void TRecBucketForm::InitFlashDrive()
{
    FCard.InitFlashDrive();
}

void TRecBucketForm::InitSlotDrive(const UsbSlots& slots, const QString& readerName, const QList<int>& busySlots)
{
    FCard.InitSlotDrive(slots, readerName, busySlots);
    // A caption from the slot setup replaces the window title; an empty one leaves the title as it
    // is.
    if (!FCard.Caption.isEmpty())
        setWindowTitle(FCard.Caption);
}

void TRecBucketForm::UpdateFreeSpace()
{
    FCard.UpdateFreeSpace();
}

// ---------------------------------------------------------------- rows

QList<QStandardItem*> TRecBucketForm::makeRow(const QString& caption, qint64 size, qint64 seconds) const
{
    // The row starts with only the caption cell, and callers add the size and time cells. Size and
    // seconds stay on this first cell, where the totals and the spoken texts read them.
    QList<QStandardItem*> row{new QStandardItem(caption)};
    row[0]->setData(size, SizeRole);
    row[0]->setData(seconds, SecondsRole);
    return row;
}

namespace
{

QStandardItem* NumberCell(const QString& text)
{
    auto* cell = new QStandardItem(text);
    cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return cell;
}

void PaintIssued(const QList<QStandardItem*>& row, bool issued)
{
    if (issued)
        for (QStandardItem* cell : row)
            cell->setBackground(IssuedBackground);
}

} // namespace

void TRecBucketForm::appendBucketRow(const RecBucketEntry& entry)
{
    QList<QStandardItem*> row = makeRow(entry.Caption, entry.SizeOnCard, entry.Seconds);
    // The whole entry travels with the row, so a book moved between the lists can be put back with
    // all its data.
    row[0]->setData(QVariant::fromValue(entry), EntryRole);
    row << NumberCell(FormatCardSize(entry.SizeOnCard)) << NumberCell(FormatCardDuration(entry.Seconds));
    PaintIssued(row, entry.Issued);
    ListBucketBooks->Items()->appendRow(row);
}

void TRecBucketForm::appendChosenRow(const RecBucketEntry& entry)
{
    QList<QStandardItem*> row = makeRow(entry.Caption, entry.SizeOnCard, entry.Seconds);
    row[0]->setData(QVariant::fromValue(entry), EntryRole);
    row[0]->setData(true, ChosenRole);
    row << NumberCell(FormatCardSize(entry.SizeOnCard)) << NumberCell(FormatCardDuration(entry.Seconds));
    PaintIssued(row, entry.Issued);
    ListRemovableBooks->Items()->appendRow(row);
}

RecBucketEntry TRecBucketForm::entryOf(const TAccTntListView* list, int row) const
{
    const QStandardItem* item = list->Items()->item(row, 0);
    // A missing row, such as -1, gives a default entry.
    return item ? item->data(EntryRole).value<RecBucketEntry>() : RecBucketEntry();
}

bool TRecBucketForm::isChosen(int cardRow) const
{
    const QStandardItem* item = ListRemovableBooks->Items()->item(cardRow, 0);
    // Row -1 and rows past the end have no item and count as not chosen; RemoveBookExecute relies
    // on this when nothing is selected.
    return item && item->data(ChosenRole).toBool();
}

int TRecBucketForm::chosenCount() const
{
    int count = 0;
    for (int row = 0; row < ListRemovableBooks->Items()->rowCount(); ++row)
        count += isChosen(row) ? 1 : 0;
    return count;
}

void TRecBucketForm::selectRow(TAccTntListView* list, int row)
{
    // Rows outside the list are ignored, so selecting row 0 of an empty list does nothing.
    if (row < 0 || row >= list->Items()->rowCount())
        return;
    // ClearAndSelect with Rows makes this row current and its whole row the only selection.
    list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---------------------------------------------------------------- filling

void TRecBucketForm::AddBucketBook(int id, const QString& basePath, const QString& caption, const QString& bookFolder,
                                   const QString& tagText, const QString& filesText, const QString& previewFile,
                                   bool issued)
{
    QString folder = bookFolder;
    // Without an ID the caption serves as the book's folder. Trailing separators are cut but at
    // least one character stays: "D:\Books\X\" becomes "D:\Books\X", and "/" stays "/".
    if (id < 1) {
        folder = caption;
        while (folder.size() > 1 && (folder.endsWith(u'\\') || folder.endsWith(u'/')))
            folder.chop(1);
    }
    try {
        // FMP3Info is shared by all calls. Each call overwrites it, and this book takes everything
        // it needs from it below.
        BuildMP3Info(FContext.Texts(), FMP3Info, folder, QString(), false, FCard.ClusterSize);
    } catch (const std::exception& e) {
        // Any failure is raised again with the book's caption in the message, so the caller can
        // tell which book of a batch failed.
        throw EExtraInfoException(QStringLiteral("AddBucketBook"),
                                  MessageText(FContext.Texts(), QStringLiteral("ErrorInBookText"),
                                              QStringLiteral("Error in the book %s: %s"),
                                              {caption, FContext.UserText(e)}));
    }
    RecBucketEntry entry;
    entry.ID = id;
    entry.BasePath = basePath;
    // Given file text is split into lines on CR LF or LF, and empty lines are dropped; without
    // such text the files BuildMP3Info found are used.
    entry.Files = filesText.isEmpty()
                      ? FMP3Info.FilePaths()
                      : filesText.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    entry.Issued = issued;
    entry.PreviewFile = previewFile;
    entry.Caption = caption;
    // The size is computed once, with the card's cluster size at this moment; a later SetCard
    // doesn't change rows already listed.
    entry.SizeOnCard = BookSizeOnCard(FMP3Info.TotalSize, FMP3Info.Files.size(), tagText.size(), FCard.ClusterSize);
    entry.Seconds = FMP3Info.TotalSeconds;
    appendBucketRow(entry);
}

void TRecBucketForm::FillRemovableBooks()
{
    // The chosen books are saved first because every row is removed next; they come back after the
    // card's own books.
    QList<RecBucketEntry> chosen = ChosenBooks();
    QStandardItemModel* items = ListRemovableBooks->Items();
    items->removeRows(0, items->rowCount());
    if (!FCard.CardDrive.isEmpty()) {
        QFont bold = ListRemovableBooks->font();
        bold.setBold(true);
        const QBrush grey = ListRemovableBooks->palette().brush(QPalette::Disabled, QPalette::Text);
        for (const CardBookEntry& book : Layout().ListCardBooks()) {
            QList<QStandardItem*> row = makeRow(book.Caption, book.SizeBytes, book.Seconds);
            // A size or time of zero leaves its cell out, so such a row has fewer than three
            // cells.
            if (book.SizeBytes > 0)
                row << NumberCell(FormatCardSize(book.SizeBytes));
            if (book.Seconds > 0)
                row << NumberCell(FormatCardDuration(book.Seconds));
            for (QStandardItem* cell : row) {
                // Bold text in the disabled text colour marks the books already on the card, apart
                // from the chosen ones.
                cell->setFont(bold);
                cell->setForeground(grey);
            }
            items->appendRow(row);
        }
    }
    for (const RecBucketEntry& entry : std::as_const(chosen))
        appendChosenRow(entry);
    UpdateBucketStatus();
}

// ---------------------------------------------------------------- reading

QList<RecBucketEntry> TRecBucketForm::ChosenBooks() const
{
    QList<RecBucketEntry> chosen;
    for (int row = 0; row < ListRemovableBooks->Items()->rowCount(); ++row)
        if (isChosen(row))
            chosen.append(entryOf(ListRemovableBooks, row));
    return chosen;
}

QList<RecBucketEntry> TRecBucketForm::BucketBooks() const
{
    QList<RecBucketEntry> books;
    for (int row = 0; row < ListBucketBooks->Items()->rowCount(); ++row)
        books.append(entryOf(ListBucketBooks, row));
    return books;
}

QStringList TRecBucketForm::CardCaptions() const
{
    QStringList captions;
    for (int row = 0; row < ListRemovableBooks->Items()->rowCount(); ++row)
        captions.append(ListRemovableBooks->Items()->item(row, 0)->text());
    return captions;
}

qint64 TRecBucketForm::GetFreeSpaceLeft() const
{
    // Example: 1000 bytes free with chosen books of 300 and 200 leaves 500.
    qint64 left = FCard.FreeSpace;
    for (const RecBucketEntry& entry : ChosenBooks())
        left -= entry.SizeOnCard;
    return left;
}

// ---------------------------------------------------------------- moving books

bool TRecBucketForm::moveToCard(int row, bool& declined)
{
    // declined tells the caller that the librarian refused to record an issued book again; false
    // without declined means the book did not fit.
    declined = false;
    const RecBucketEntry entry = entryOf(ListBucketBooks, row);
    PromptService& prompts = FContext.Prompts();
    // The question about an issued book defaults to No.
    if (entry.Issued &&
        !AskYesNo(
            prompts,
            MessageText(FContext.Texts(), QStringLiteral("txtBookAlreadyRecorded"),
                        QStringLiteral("The book \"%s\" has already been issued to this reader. Record it again?"),
                        {entry.Caption}),
            mbNo)) {
        declined = true;
        return false;
    }
    // The book is compared with the space left after the chosen books already listed, so each book
    // added leaves less room for the next.
    if (entry.SizeOnCard > GetFreeSpaceLeft()) {
        ShowWarning(prompts, MessageText(FContext.Texts(), QStringLiteral("NotEnoughSpaceText"),
                                         QStringLiteral("There is not enough space on the card for this book")));
        return false;
    }
    // The book is only appended to the card list; the caller removes it from the bucket.
    appendChosenRow(entry);
    return true;
}

void TRecBucketForm::focusThenRemoveRows(TAccTntListView* to, TAccTntListView* from, QList<int> rows)
{
    // The focus moves first: a list that still has the focus when its
    // current row goes makes the next row current and announces it, and
    // the librarian would hear a book of the list the books left before
    // the list they went to.
    if (to) {
        // The last row of the target list, the book just appended, becomes current before that
        // list takes the focus.
        if (to->Items()->rowCount() > 0)
            selectRow(to, to->Items()->rowCount() - 1);
        to->setFocus();
    }
    // Removing the highest row first keeps the indexes still to be removed valid.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    // The list left keeps its current row on the nearest book that stays
    // (the next one, else the one before), set before any book goes: row by
    // row, each removal would make the next leaving book current and
    // selected, and the screen reader would be told of books gone by the
    // time it asks.
    const int current = from->currentIndex().row();
    // This applies only when several rows go and the current row is among them. Example: five rows
    // with {2,3,4} leaving and row 3 current: no row after 3 stays, so row 1 becomes current.
    if (rows.size() > 1 && rows.contains(current)) {
        int stays = -1;
        for (int row = current + 1; row < from->Items()->rowCount() && stays < 0; ++row)
            stays = rows.contains(row) ? -1 : row;
        for (int row = current - 1; row >= 0 && stays < 0; --row)
            stays = rows.contains(row) ? -1 : row;
        if (stays >= 0)
            selectRow(from, stays);
        else
            from->selectionModel()->clear();
    }
    for (int row : std::as_const(rows))
        from->Items()->removeRow(row);
}

void TRecBucketForm::AddBookExecute()
{
    const int row = ListBucketBooks->SelectedRow();
    if (row < 0)
        return;
    bool declined = false;
    // A refused book, or one that doesn't fit, stays in the bucket; its row goes only after it was
    // appended to the card.
    if (moveToCard(row, declined))
        focusThenRemoveRows(ListRemovableBooks, ListBucketBooks, {row});
    UpdateBucketStatus();
}

void TRecBucketForm::AddAllBooksExecute()
{
    QList<int> moved;
    bool stopped = false;
    // Rows are only collected inside the loop, so the indexes stay valid. A declined book is
    // skipped, but the first book that doesn't fit ends the loop, and the books after it are not
    // tried.
    for (int row = 0; row < ListBucketBooks->Items()->rowCount(); ++row) {
        bool declined = false;
        if (moveToCard(row, declined))
            moved.append(row);
        else if (!declined) {
            stopped = true;
            break;
        }
    }
    // The card's list takes the focus on a chosen row, as after one book: a
    // list without a current row picks one as it takes the focus, and that
    // row would be heard before the list and again after it. A book that
    // did not fit leaves the focus in the bucket.
    focusThenRemoveRows(stopped ? nullptr : ListRemovableBooks, ListBucketBooks, moved);
    UpdateBucketStatus();
}

void TRecBucketForm::RemoveBookExecute()
{
    const int row = ListRemovableBooks->SelectedRow();
    // Only chosen rows go back; a card book, or no selection (row -1), does nothing.
    if (!isChosen(row))
        return;
    // The book returns at the end of the bucket, not at its former place.
    appendBucketRow(entryOf(ListRemovableBooks, row));
    focusThenRemoveRows(ListBucketBooks, ListRemovableBooks, {row});
    UpdateBucketStatus();
}

void TRecBucketForm::RemoveAllBooksExecute()
{
    QList<int> chosen;
    for (int row = 0; row < ListRemovableBooks->Items()->rowCount(); ++row) {
        if (isChosen(row)) {
            appendBucketRow(entryOf(ListRemovableBooks, row));
            chosen.append(row);
        }
    }
    focusThenRemoveRows(ListBucketBooks, ListRemovableBooks, chosen);
    UpdateBucketStatus();
}

void TRecBucketForm::moveBucketRow(int step)
{
    const int row = ListBucketBooks->SelectedRow();
    const int target = row + step;
    QStandardItemModel* items = ListBucketBooks->Items();
    if (row < 0 || target < 0 || target >= items->rowCount())
        return;
    // Taking the row out and inserting it at the neighbour's index swaps the book with that
    // neighbour.
    items->insertRow(target, items->takeRow(row));
    selectRow(ListBucketBooks, target);
    // The focus returns to the bucket, since BookUp and BookDown stay enabled only while the focus
    // is there or on their buttons.
    ListBucketBooks->setFocus();
}

void TRecBucketForm::BookUpExecute()
{
    moveBucketRow(-1);
}

void TRecBucketForm::BookDownExecute()
{
    moveBucketRow(1);
}

// ---------------------------------------------------------------- the card's books

void TRecBucketForm::DeleteBookExecute()
{
    const int row = ListRemovableBooks->SelectedRow();
    // Only the card's own books can be deleted here; chosen books go back with RemoveBook.
    if (row < 0 || isChosen(row))
        return;
    const QString caption = ListRemovableBooks->Items()->item(row, 0)->text();
    PromptService& prompts = FContext.Prompts();
    const LocalizedTexts& texts = FContext.Texts();
    if (!ConfirmOkCancel(prompts, MessageText(texts, QStringLiteral("DeleteFromFlashConfirmationText"),
                                              QStringLiteral("Delete the book %s from the card?"), {caption})))
        return;
    const CardLayout layout = Layout();
    try {
        // The caption's first eight characters name the book on the card; CardBookTip uses the
        // same eight characters as the book's folder.
        layout.DeleteCardBook(caption.left(8));
    } catch (const std::exception& e) {
        // On failure the row stays and the card is not packed.
        ShowError(prompts,
                  MessageText(texts, QStringLiteral("CantDeleteBookText"),
                              QStringLiteral("Cannot delete the book %s:|%s"), {caption, FContext.UserText(e)}));
        return;
    }
    ListRemovableBooks->Items()->removeRow(row);
    // The player wants consecutive numbers: the gap closes at once.
    CardPacker(layout, prompts, texts).PackBooksOnFlash(true);
    // The free space is read again before the refill, so the status bar shows the room gained.
    UpdateFreeSpace();
    FillRemovableBooks();
    ShowMessage(prompts, MessageText(texts, QStringLiteral("BookDeleted"),
                                     QStringLiteral("The book has been deleted from the card")));
}

void TRecBucketForm::OrderBooksExecute()
{
    const CardLayout layout = Layout();
    CardPacker(layout, FContext.Prompts(), FContext.Texts()).PackBooksOnFlash(false);
    FillRemovableBooks();
}

void TRecBucketForm::RecExecute()
{
    // Only the chosen books are counted, not the card's own books.
    const int count = chosenCount();
    // accept closes the dialog as Accepted. Rec is enabled only while at least one book is chosen.
    if (ConfirmOkCancel(FContext.Prompts(),
                        MessageText(FContext.Texts(), QStringLiteral("RecSelectedBooksText"),
                                    QStringLiteral("Record the selected books (%d) on the card?"), {count})))
        accept();
}

// ---------------------------------------------------------------- state

void TRecBucketForm::UpdateActions()
{
    const int bucketRows = ListBucketBooks->Items()->rowCount();
    const int bucketRow = ListBucketBooks->SelectedRow();
    const int cardRow = ListRemovableBooks->SelectedRow();
    const bool anyChosen = chosenCount() > 0;
    AddBook->setEnabled(bucketRow >= 0);
    AddAllBooks->setEnabled(bucketRows > 0);
    RemoveBook->setEnabled(cardRow >= 0 && isChosen(cardRow));
    RemoveAllBooks->setEnabled(anyChosen);
    DeleteBook->setEnabled(cardRow >= 0 && !isChosen(cardRow));
    Rec->setEnabled(anyChosen);
    const QWidget* focused = focusWidget();
    // BookUp and BookDown act on the bucket, so they need the focus in the bucket or on their own
    // buttons.
    const bool ordering =
        focused == ListBucketBooks || FMoveButtons.contains(qobject_cast<QToolButton*>(const_cast<QWidget*>(focused)));
    BookUp->setEnabled(ordering && bucketRow > 0);
    // BookDown needs a row above the last one: with five rows, rows 0 to 3.
    BookDown->setEnabled(ordering && bucketRow >= 0 && bucketRow < bucketRows - 1);
    CheckFlashPlayLists->setEnabled(bool(OnCheckFlashPlayLists));
    FormatFlash->setEnabled(bool(OnFormatFlash));
    RecFirmware->setEnabled(bool(OnRecFirmware));
}

QString TRecBucketForm::BucketStatusText() const
{
    return FStatusBucket->text();
}

QString TRecBucketForm::CardStatusText() const
{
    return FStatusCard->text();
}

void TRecBucketForm::UpdateBucketStatus()
{
    // Adds up SizeRole over the bucket rows.
    qint64 total = 0;
    for (int row = 0; row < ListBucketBooks->Items()->rowCount(); ++row)
        total += ListBucketBooks->Items()->item(row, 0)->data(SizeRole).toLongLong();
    // The spacer tracks the button panel's width here as well as on resize.
    FStatusSpacer->setFixedWidth(Panel->width());
    const LocalizedTexts& texts = FContext.Texts();
    FStatusBucket->setText(MessageText(texts, QStringLiteral("StatusBarText1"),
                                       QStringLiteral("Bucket: %d books, %s bytes"),
                                       {ListBucketBooks->Items()->rowCount(), FormatCardSize(total)}));
    // The card's count includes its own books and the chosen ones; the bytes are the space left
    // after the chosen books.
    FStatusCard->setText(MessageText(texts, QStringLiteral("StatusBarText2"),
                                     QStringLiteral("Card: %d books, %s bytes free"),
                                     {ListRemovableBooks->Items()->rowCount(), FormatCardSize(GetFreeSpaceLeft())}));
    // The spoken list texts depend on these counts, so both lists' speech is refreshed.
    for (TAccTntListView* list : {ListBucketBooks, ListRemovableBooks})
        list->Speech()->Refresh();
    UpdateActions();
}

// ---------------------------------------------------------------- speech and tips

namespace
{
// A list's spoken text: its count of books and a size as the lists show it.
// A language file written before sizes were spoken that way holds "%d" for
// the bytes; such a text still speaks in its language, with the plain bytes.
QString SpokenListText(const LocalizedTexts& texts, const QString& key, const QString& builtInDefault, int count,
                       qint64 bytes)
{
    const QString text = texts.TextOr(key, builtInDefault);
    // The formatted size is tried first and the plain byte count second. Example: a text "%d
    // books, %d bytes" raises EConvertError with the formatted size and succeeds with 1234.
    for (const QVariantList& args : {QVariantList{count, FormatCardSize(bytes)}, QVariantList{count, bytes}}) {
        try {
            return DelphiFormat(text, args);
        } catch (const EConvertError&) {
        }
    }
    // Reached only when both argument lists fail; FormatText gets the built-in default along with
    // the text.
    return FormatText(text, builtInDefault, {count, FormatCardSize(bytes)});
}
} // namespace

QString TRecBucketForm::ListText(const TAccTntListView* list) const
{
    const LocalizedTexts& texts = FContext.Texts();
    const int count = list->Items()->rowCount();
    // The bucket speaks the total size of its books; the card list speaks its space left.
    if (list == ListBucketBooks) {
        qint64 total = 0;
        for (int row = 0; row < count; ++row)
            total += list->Items()->item(row, 0)->data(SizeRole).toLongLong();
        return SpokenListText(texts, QStringLiteral("ListBucketBooksAccText"),
                              QStringLiteral("Books to record, books: %d, size: %s bytes"), count, total);
    }
    return SpokenListText(texts, QStringLiteral("ListRemovableBooksAccText"),
                          QStringLiteral("Books on the card, books: %d, free: %s bytes"), count, GetFreeSpaceLeft());
}

QString TRecBucketForm::ItemText(const TAccTntListView* list, int row) const
{
    const QString comma = QStringLiteral(",");
    const QStandardItemModel* items = list->Items();
    const QStandardItem* first = items->item(row, 0);
    // A missing row, or a row without a second cell, is spoken as a comma alone.
    if (!first || !items->item(row, 1))
        return comma;
    const LocalizedTexts& texts = FContext.Texts();
    const QString caption = first->text();
    QStringList words;
    // What kind of book the row holds, its title, then each column's caption
    // and value; the size as the column shows it. (The title's column is
    // captioned "Book" too: the kind says it once.)
    if (list == ListBucketBooks || first->data(ChosenRole).toBool()) {
        const QString kind =
            list == ListBucketBooks ? QStringLiteral("BookAccText") : QStringLiteral("BookAddedToRecordAccText");
        words << texts.Text(kind) << caption;
    } else {
        // For the card's own books the title is the caption after its first '(' with every ')'
        // removed: "X (Y)" gives "Y"; a caption without a bracket gives an empty title.
        const qsizetype bracket = caption.indexOf(u'(');
        QString title = bracket < 0 ? QString() : caption.mid(bracket + 1);
        title.remove(u')');
        words << texts.Text(QStringLiteral("BookAlreadyRecordedAccText")) << title;
    }
    return SpokenRowText(
        words, {{UpToBracket(list->ColumnCaption(1)), FormatCardSize(first->data(SizeRole).toLongLong()) + u' ' +
                                                          texts.Text(QStringLiteral("ByteAccText"))},
                {UpToBracket(list->ColumnCaption(2)), DurationWords(texts, first->data(SecondsRole).toLongLong())}});
}

QString TRecBucketForm::CardBookTip(int row) const
{
    const QStandardItem* item = ListRemovableBooks->Items()->item(row, 0);
    // Tips come only for the card's own books, and only while there is a card drive.
    if (!item || item->data(ChosenRole).toBool() || FCard.CardDrive.isEmpty())
        return QString();
    const CardLayout layout = Layout();
    // The folder is named by the caption's first eight characters, as in DeleteBookExecute.
    const QString folder = layout.CardRoot() + u'/' + item->text().left(8);
    QString playList = CardLayout::FindBookPlayList(folder);
    // A playlist found in the book's folder is used first; otherwise the configured one is looked
    // for.
    if (playList.isEmpty())
        playList = layout.FindConfiguredPlayList(folder);
    if (playList.isEmpty())
        return QString();
    QStringList lines;
    try {
        lines = CardLayout::LoadPlayList(playList);
    } catch (const std::exception&) {
        return QString(); // a card pulled out meanwhile: no tip
    }
    QStringList tip;
    for (const QString& line : std::as_const(lines)) {
        // Only lines starting with '#' give tip lines.
        if (!line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // The name runs from after '#' to before the first '=', and everything from '=' on is
        // kept. "#N=V" gives N's display name followed by "=V"; a line without '=' gives the name
        // alone.
        const QString name = equals < 0 ? line.mid(1) : line.mid(1, equals - 1);
        // A field without a display name shows its raw name.
        const QString shown = FieldDisplayName(FContext.Texts(), name).trimmed();
        tip.append((shown.isEmpty() ? name : shown) + (equals < 0 ? QString() : line.mid(equals)));
    }
    return tip.join(u'\n');
}

// ---------------------------------------------------------------- window

void TRecBucketForm::showEvent(QShowEvent* event)
{
    ZlvDialog::showEvent(event);
    FContext.WriteLog(QStringLiteral("TRecBucketForm.FormShow"));
    // The stored placement came back after the window had its first size.
    layout()->activate();
    applySplitterRatio();
    UpdateBucketStatus();
    // The first bucket book is selected and the bucket takes the focus, so the actions enabled
    // below match that state.
    selectRow(ListBucketBooks, 0);
    ListBucketBooks->setFocus();
    UpdateActions();
    FContext.WriteLog(QStringLiteral("TRecBucketForm.FormShow Finish"));
}

void TRecBucketForm::resizeEvent(QResizeEvent* event)
{
    ZlvDialog::resizeEvent(event);
    // Applying the ratio again keeps the left pane the same share of the window as it grows or
    // shrinks.
    applySplitterRatio();
    FStatusSpacer->setFixedWidth(Panel->width());
}

void TRecBucketForm::applySplitterRatio()
{
    // A ratio of zero or less means none was set or restored, and the splitter keeps its own
    // sizes.
    if (FSplitterRatio <= 0)
        return;
    // Example: a ratio of 0.4 in an 800-wide window gives a left pane of 320. With a splitter 800
    // wide and a handle of 5, the right pane gets 475, and never less than 0.
    const int left = int(std::lround(FSplitterRatio * width()));
    const int total = Splitter->width() - Splitter->handleWidth();
    Splitter->setSizes({left, std::max(total - left, 0)});
}

bool TRecBucketForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == ListBucketBooks || watched == ListRemovableBooks)) {
        // FocusIn still goes on to the base filter after the first item is selected; it isn't
        // consumed.
        SelectFirstListItem(static_cast<QAbstractItemView*>(watched));
    } else if (event->type() == QEvent::ToolTip && watched == ListRemovableBooks->viewport()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // indexAt gives row -1 away from the rows, and CardBookTip gives no tip for that, so the
        // tip is hidden.
        const QString tip = CardBookTip(ListRemovableBooks->indexAt(help->pos()).row());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, ListRemovableBooks);
        // Tool tip events over the card list are always consumed, so the view shows no tip of its
        // own.
        return true;
    }
    return ZlvDialog::eventFilter(watched, event);
}

void TRecBucketForm::FormStore(TExRegIniFile& store, const QString& section)
{
    // The ratio is read from the splitter when storing, so a position set without splitterMoved is
    // stored too.
    if (width() > 0)
        FSplitterRatio = double(Splitter->sizes().value(0)) / width();
    // The ratio is written with ten significant digits; FormRestore reads it back.
    store.WriteString(section, QStringLiteral("Splitter1Pos"), QString::number(FSplitterRatio, 'g', 10));
    for (int column = 0; column < 3; ++column) {
        store.WriteInteger(section, QStringLiteral("ListBucketBooksCol%1").arg(column),
                           ListBucketBooks->columnWidth(column));
        store.WriteInteger(section, QStringLiteral("ListRemovableBooksCol%1").arg(column),
                           ListRemovableBooks->columnWidth(column));
    }
}

void TRecBucketForm::FormRestore(TExRegIniFile& store, const QString& section)
{
    QString ratio = store.ReadString(section, QStringLiteral("Splitter1Pos"), QString()).trimmed();
    // A decimal comma is read as a point, so "0,4" gives 0.4.
    ratio.replace(u',', u'.');
    bool ok = false;
    const double value = ratio.toDouble(&ok);
    // Only a finite ratio strictly between 0 and 1 is taken; any other value leaves the ratio as
    // it was.
    if (ok && std::isfinite(value) && value > 0 && value < 1)
        FSplitterRatio = value;
    for (int column = 0; column < 3; ++column) {
        const int bucket = store.ReadInteger(section, QStringLiteral("ListBucketBooksCol%1").arg(column), 0);
        // Zero, which a missing key gives, leaves the column's width as it is.
        if (bucket > 0)
            ListBucketBooks->setColumnWidth(column, bucket);
        const int card = store.ReadInteger(section, QStringLiteral("ListRemovableBooksCol%1").arg(column), 0);
        if (card > 0)
            ListRemovableBooks->setColumnWidth(column, card);
    }
}
