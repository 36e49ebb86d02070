/*
 * A settings dialog: it builds tabbed pages for storages, the sound file kind, the readers and
 * statistics folders, USB slots, miscellaneous switches, three column choices and the language.
 * Each FormShow fills the pages from the program's Options, and bnOKClick writes them all back in
 * one SaveChanges. Storage edits live only in the list view's model until OK; itemStorages reads
 * them back, and fillDefaultAliasCombo rebuilds the default-storage choice after every change.
 * Handlers of user input set RestartImportNeeded or ReconnectRecorderNeeded on the settings, and
 * bnOKClick compares the state before and after the save to fill FChanges. FormShow must run
 * before the dialog is used, since the slot handlers and the OK dereference the FSlotPage it
 * creates.
 */
#include "shared/ui/options/OptionsForm.h"

#include "shared/app/ProgramContext.h"
#include "shared/base/DelphiFormat.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/catalogue/Storage.h"
#include "shared/devices/UsbSlotPage.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/AccessibilityTexts.h"
#include "shared/lang/Language.h"
#include "shared/lang/MessageText.h"
#include "shared/options/StorageRules.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FieldsSetup.h"
#include "shared/ui/FormLanguage.h"
#include "shared/ui/ListUtils.h"
#include "shared/ui/options/OptionsColumns.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// Where a storage item keeps whether its catalogue was reachable at the last
// check (the check box only shows it).
constexpr int EnabledRole = Qt::UserRole + 1;

// Text colour of both cells of a storage whose catalogue was not reachable at the last check;
// addStorageItem also sets those cells in italics.
const QColor UnreachableColor(0x80, 0x80, 0x80);

// The page is parented to the tab widget and appended as the last tab, so the tab row follows the
// order of the create calls in the constructor.
QWidget* MakePage(QTabWidget* pages, const char* name, const QString& caption)
{
    auto* page = new QWidget(pages);
    page->setObjectName(QLatin1String(name));
    pages->addTab(page, caption);
    return page;
}

// Creates a named child of parent. A text is set only when the type has setText and the text is
// not empty, so a button left blank here keeps no caption until MakeAction gives it one.
template <class Control> Control* Make(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* control = new Control(parent);
    control->setObjectName(QLatin1String(name));
    // Decided at compile time: a type without setText, such as QGroupBox, skips this branch
    // entirely.
    if constexpr (requires { control->setText(text); }) {
        if (!text.isEmpty())
            control->setText(text);
    }
    return control;
}

// The buddy takes the focus when the label's accelerator letter is pressed; nameByLabels later
// reads this label's text to name the buddy for the screen reader.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy)
{
    auto* label = Make<QLabel>(parent, name, text);
    label->setBuddy(buddy);
    return label;
}

// The action holds the caption and the enabled state, and the button only mirrors them. The action
// is owned by the dialog, not by the page.
QAction* MakeAction(QWidget* owner, const char* name, const QString& text, TAccTntBitBtn* button)
{
    auto* action = new QAction(text, owner);
    action->setObjectName(QLatin1String(name));
    // Set here once, because the changed signal reports only later changes of the action.
    button->setText(text);
    // The handlers connect to triggered, so a click on the button and any other trigger of the
    // action take the same path.
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    // The button shows the action: its caption (also in another language)
    // and whether it can run now.
    QObject::connect(action, &QAction::changed, button, [action, button] {
        button->setText(action->text());
        button->setToolTip(action->toolTip());
        button->setEnabled(action->isEnabled());
    });
    return action;
}

// Same folders and names in the same order (the reachability marks aside).
bool SameStorageNames(const StorageList& a, const StorageList& b)
{
    // The four-iterator std::equal returns false when the lengths differ, so an added or deleted
    // storage counts as a change even when one list is a prefix of the other.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Storage& x, const Storage& y) { return x.Folder == y.Folder && x.Alias == y.Alias; });
}

QString WithoutAccelerator(QString text)
{
    // Removes every '&', so "&Storages:" becomes "Storages:" for a spoken name or a dialog title.
    return text.remove(QLatin1Char('&'));
}

} // namespace

// ---------------------------------------------------------------------------
// Creation

TOptionsForm::TOptionsForm(ProgramContext& context, QWidget* parent)
    : ZlvDialog(context, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FContext(context)
{
    setObjectName(QStringLiteral("OptionsForm"));
    // English texts here; the Localize call at the end replaces them in the language in use.
    setWindowTitle(QStringLiteral("Settings"));
    // Owned by the dialog; createButtons later puts it into the dialog's layout above the OK and
    // Cancel row.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setAccessibleName(QStringLiteral("Settings pages"));
    // Every page's tab in sight: scroll arrows would be stops of their own
    // for Tab, named in no language of ours.
    PageControl1->setUsesScrollButtons(false);
    // Widgets are made in the order Tab visits them on each page.
    createStoragePage();
    createRecParamsPage();
    createFoldersPage();
    createSlotsPage();
    createMiscPage();
    createColumnPages();
    createLanguagePage();
    createButtons();
    // Connected only after every page exists, since the connections reach into widgets of all
    // pages.
    connectHandlers();
    resize(560, 420);
    // Runs last, once every widget and label exists, because it renames them all and reads the tab
    // and label texts to name the lists and edits.
    Localize();
}

TOptionsForm::~TOptionsForm() = default;

void TOptionsForm::createStoragePage()
{
    tsStorage = MakePage(PageControl1, "tsStorage", QStringLiteral("Storages"));
    // The list is made before its label because MakeLabel needs the buddy; a label takes no Tab
    // stop, so the Tab order still puts the list first.
    lbLibPaths = Make<TAccTntListView>(tsStorage, "lbLibPaths");
    lblLibraryPath = MakeLabel(tsStorage, "lblLibraryPath", QStringLiteral("&Storages:"), lbLibPaths);
    lbLibPaths->SetColumns({QStringLiteral("Storage name"), QStringLiteral("Folder")});
    lbLibPaths->SetAccessibleName(QStringLiteral("Storages"));
    // Both columns take the width of their longest text.
    lbLibPaths->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    bnBrowseLibPath = Make<TAccTntBitBtn>(tsStorage, "bnBrowseLibPath", QStringLiteral("&Add"));
    // Left without text: MakeAction sets the caption and keeps it in step with actDeletePath.
    bnDeleteLibPath = Make<TAccTntBitBtn>(tsStorage, "bnDeleteLibPath");
    actDeletePath = MakeAction(this, "actDeletePath", QStringLiteral("&Delete"), bnDeleteLibPath);
    bnChangeAlias = Make<TAccTntBitBtn>(tsStorage, "bnChangeAlias");
    actChangeAlias = MakeAction(this, "actChangeAlias", QStringLiteral("&Rename"), bnChangeAlias);
    cbUseDefaultLib = Make<TAccTntCheckBox>(tsStorage, "cbUseDefaultLib", QStringLiteral("Use the default &storage"));
    cbDefaultAlias = Make<TAccTntComboBox>(tsStorage, "cbDefaultAlias");
    // Replaced by nameByLabels with the check box's text, so the combo box is heard under the
    // caption that shows beside it.
    cbDefaultAlias->SetAccessibleName(QStringLiteral("Default storage"));

    auto* buttons = new QHBoxLayout;
    for (QWidget* button : {bnBrowseLibPath, bnDeleteLibPath, bnChangeAlias})
        buttons->addWidget(button);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(tsStorage);
    layout->addWidget(lblLibraryPath);
    // Stretch factor 1: the list takes all spare height of the page.
    layout->addWidget(lbLibPaths, 1);
    layout->addLayout(buttons);
    layout->addWidget(cbUseDefaultLib);
    layout->addWidget(cbDefaultAlias);
}

void TOptionsForm::createRecParamsPage()
{
    tsRecParams = MakePage(PageControl1, "tsRecParams", QStringLiteral("Recording"));
    // The two radio buttons are exclusive because they share the group box as parent; FormShow
    // checks one of them and bnOKClick reads rbExtsGkf.
    rgExts = Make<QGroupBox>(tsRecParams, "rgExts");
    rgExts->setTitle(QStringLiteral("Sound files"));
    rbExtsMp3 = Make<QRadioButton>(rgExts, "rbExtsMp3", QStringLiteral(".mp3 with .m3u playlists"));
    rbExtsGkf = Make<QRadioButton>(rgExts, "rbExtsGkf", QStringLiteral(".gkf with .rgk playlists"));
    auto* group = new QVBoxLayout(rgExts);
    group->addWidget(rbExtsMp3);
    group->addWidget(rbExtsGkf);
    auto* layout = new QVBoxLayout(tsRecParams);
    layout->addWidget(rgExts);
    layout->addStretch();
    // Kept for the value it carries; no card of today plays the other kind.
    // Off as well as out of sight: the arrow keys on the tab row pass over
    // a disabled tab, but not over one that is only hidden.
    PageControl1->setTabVisible(PageControl1->indexOf(tsRecParams), false);
    PageControl1->setTabEnabled(PageControl1->indexOf(tsRecParams), false);
}

void TOptionsForm::createFoldersPage()
{
    TntTabSheet1 = MakePage(PageControl1, "TntTabSheet1", QStringLiteral("Readers"));
    edUserDatabasePath = Make<TAccTntEdit>(TntTabSheet1, "edUserDatabasePath");
    lblUserDatabasePath =
        MakeLabel(TntTabSheet1, "lblUserDatabasePath", QStringLiteral("&Readers database folder:"), edUserDatabasePath);
    bnBrowseUserDatabasePath =
        Make<TAccTntBitBtn>(TntTabSheet1, "bnBrowseUserDatabasePath", QStringLiteral("Browse..."));
    edStatisticDatabasePath = Make<TAccTntEdit>(TntTabSheet1, "edStatisticDatabasePath");
    lblStatisticDatabasePath = MakeLabel(TntTabSheet1, "lblStatisticDatabasePath",
                                         QStringLiteral("S&tatistics database folder:"), edStatisticDatabasePath);
    bnBrowseStatisticDatabasePath =
        Make<TAccTntBitBtn>(TntTabSheet1, "bnBrowseStatisticDatabasePath", QStringLiteral("Browse..."));
    cbDefaultReader =
        Make<TAccTntCheckBox>(TntTabSheet1, "cbDefaultReader", QStringLiteral("Work without choosing a reader"));

    auto* layout = new QVBoxLayout(TntTabSheet1);
    // Lays out one folder: its label on a line of its own, then the edit taking the spare width
    // beside its Browse button.
    const auto row = [&](QLabel* label, QWidget* edit, QWidget* button) {
        layout->addWidget(label);
        auto* line = new QHBoxLayout;
        line->addWidget(edit, 1);
        line->addWidget(button);
        layout->addLayout(line);
    };
    // Label first, then edit, then button, in the Tab order the widgets were made in.
    row(lblUserDatabasePath, edUserDatabasePath, bnBrowseUserDatabasePath);
    row(lblStatisticDatabasePath, edStatisticDatabasePath, bnBrowseStatisticDatabasePath);
    layout->addWidget(cbDefaultReader);
    layout->addStretch();
}

void TOptionsForm::createSlotsPage()
{
    tsSlots = MakePage(PageControl1, "tsSlots", QStringLiteral("Slots"));
    // Its click goes through cbUseMultiUsbClick, which lets FSlotPage decide whether the slot list
    // below is enabled.
    cbUseMultiUsb = Make<TAccTntCheckBox>(tsSlots, "cbUseMultiUsb", QStringLiteral("Use USB slots"));
    lbxSlotBox = Make<TAccTntListBox>(tsSlots, "lbxSlotBox");
    btnAssignSlot = Make<TAccTntBitBtn>(tsSlots, "btnAssignSlot");
    actAssignSlot = MakeAction(this, "actAssignSlot", QStringLiteral("Assign slot"), btnAssignSlot);
    btnClearSlot = Make<TAccTntBitBtn>(tsSlots, "btnClearSlot");
    actClearSlot = MakeAction(this, "actClearSlot", QStringLiteral("Clear slot"), btnClearSlot);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAssignSlot);
    buttons->addWidget(btnClearSlot);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(tsSlots);
    layout->addWidget(cbUseMultiUsb);
    // The slot list takes the spare height; the Assign and Clear buttons sit under it.
    layout->addWidget(lbxSlotBox, 1);
    layout->addLayout(buttons);
}

void TOptionsForm::createMiscPage()
{
    tsMiscel = MakePage(PageControl1, "tsMiscel", QStringLiteral("Miscellaneous"));
    cbAddPreview = Make<TAccTntCheckBox>(tsMiscel, "cbAddPreview",
                                         QStringLiteral("Add the file book.preview when writing to a card"));
    // Same grouping as the sound files: FormShow checks one button from Reencoder and bnOKClick
    // stores 1 for the second button, 0 for the first.
    rgReencoder = Make<QGroupBox>(tsMiscel, "rgReencoder");
    rgReencoder->setTitle(QStringLiteral("Re-encoder"));
    rbReencoderLame = Make<QRadioButton>(rgReencoder, "rbReencoderLame", QStringLiteral("Use LAME for encoding"));
    rbReencoderGogo = Make<QRadioButton>(rgReencoder, "rbReencoderGogo", QStringLiteral("Use GOGO for encoding"));
    auto* group = new QVBoxLayout(rgReencoder);
    group->addWidget(rbReencoderLame);
    group->addWidget(rbReencoderGogo);
    cbDisableDelete =
        Make<TAccTntCheckBox>(tsMiscel, "cbDisableDelete", QStringLiteral("Forbid deleting books from the library"));
    auto* layout = new QVBoxLayout(tsMiscel);
    layout->addWidget(cbAddPreview);
    layout->addWidget(rgReencoder);
    layout->addWidget(cbDisableDelete);
    layout->addStretch();
}

void TOptionsForm::createColumnPages()
{
    tsLibFields = MakePage(PageControl1, "tsLibFields", QStringLiteral("Storage fields"));
    // Each of the three pages holds its own TFieldsSetup frame; Localize names each frame's list
    // after its page's tab.
    LibFieldsSetup = new TFieldsSetup(tsLibFields);
    tsBookColumns = MakePage(PageControl1, "tsBookColumns", QStringLiteral("Book columns"));
    BookColumnsSetup = new TFieldsSetup(tsBookColumns);
    tsExcelExportSettings = MakePage(PageControl1, "tsExcelExportSettings", QStringLiteral("Export to Excel"));
    ExcelExportSetup = new TFieldsSetup(tsExcelExportSettings);
    // The three lists get the same preparation before FormShow fills them.
    for (TFieldsSetup* frame : {LibFieldsSetup, BookColumnsSetup, ExcelExportSetup})
        PrepareColumnList(frame->clbFields);
}

void TOptionsForm::createLanguagePage()
{
    tsLanguage = MakePage(PageControl1, "tsLanguage", QStringLiteral("Language"));
    // Made before its label, which needs it as buddy; Localize fills its items with the list of
    // languages.
    cbLanguages = Make<TAccTntComboBox>(tsLanguage, "cbLanguages");
    lblLanguage = MakeLabel(tsLanguage, "lblLanguage", QStringLiteral("&Language:"), cbLanguages);
    auto* layout = new QVBoxLayout(tsLanguage);
    layout->addWidget(lblLanguage);
    layout->addWidget(cbLanguages);
    layout->addStretch();
}

void TOptionsForm::createButtons()
{
    bnOK = Make<TAccTntBitBtn>(this, "bnOK", QStringLiteral("OK"));
    // Enter anywhere in the dialog presses OK unless the focused control uses the key itself.
    bnOK->setDefault(true);
    bnCancel = Make<TAccTntBitBtn>(this, "bnCancel", QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bnOK);
    buttons->addWidget(bnCancel);
    // The dialog's own layout: the pages take the spare height above the right-aligned OK and
    // Cancel.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);
}

void TOptionsForm::connectHandlers()
{
    Options& settings = FContext.Settings();
    // These mark what must be redone after the dialog closes; FormShow clears both flags and
    // bnOKClick copies them into FChanges.
    const auto restartImport = [&settings] { settings.RestartImportNeeded = true; };
    const auto reconnectRecorder = [&settings] { settings.ReconnectRecorderNeeded = true; };
    // The handlers of user input only: filling the pages flags nothing.
    connect(bnOK, &QPushButton::clicked, this, [this] {
        try {
            bnOKClick();
            // Reached only when bnOKClick returned without throwing, so a refused save never
            // closes the dialog as accepted.
            accept();
        } catch (const std::exception& e) {
            // The window stays, so the librarian can mend what was refused.
            FContext.WriteLog(QStringLiteral("Exception in bnOKClick: ") + FContext.UserText(e));
            ShowError(FContext.Prompts(), FContext.UserText(e));
        }
    });
    // Cancel saves nothing, and ShowOptionsForm then returns no changes.
    connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bnBrowseLibPath, &QPushButton::clicked, this, &TOptionsForm::bnBrowseLibPathClick);
    connect(actDeletePath, &QAction::triggered, this, &TOptionsForm::actDeletePathExecute);
    connect(actChangeAlias, &QAction::triggered, this, &TOptionsForm::actChangeAliasExecute);
    // Delete and Rename need a selected storage, so their state follows each change of the
    // selection.
    connect(lbLibPaths->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TOptionsForm::updateActions);
    connect(cbUseDefaultLib, &QCheckBox::clicked, this, &TOptionsForm::cbUseDefaultLibClick);
    // activated fires only on the librarian's choice, not on the setCurrentIndex of
    // fillDefaultAliasCombo, so refilling the combo box flags nothing.
    connect(cbDefaultAlias, &QComboBox::activated, this, restartImport);
    // clicked, unlike toggled, is not sent by the setChecked calls of FormShow.
    connect(rbReencoderLame, &QRadioButton::clicked, this, restartImport);
    connect(rbReencoderGogo, &QRadioButton::clicked, this, restartImport);
    // textEdited, unlike textChanged, is not sent by setText in FormShow or browseFolder, which
    // sets the flag itself.
    connect(edUserDatabasePath, &QLineEdit::textEdited, this, restartImport);
    connect(edStatisticDatabasePath, &QLineEdit::textEdited, this, restartImport);
    connect(bnBrowseUserDatabasePath, &QPushButton::clicked, this, &TOptionsForm::bnBrowseUserDatabasePathClick);
    connect(bnBrowseStatisticDatabasePath, &QPushButton::clicked, this,
            &TOptionsForm::bnBrowseStatisticDatabasePathClick);
    // The preview and the delete switch flag the recorder for reconnecting rather than the import
    // for a restart.
    connect(cbAddPreview, &QCheckBox::clicked, this, reconnectRecorder);
    connect(cbDisableDelete, &QCheckBox::clicked, this, reconnectRecorder);
    connect(cbUseMultiUsb, &QCheckBox::clicked, this, &TOptionsForm::cbUseMultiUsbClick);
    connect(actAssignSlot, &QAction::triggered, this, &TOptionsForm::actAssignSlotExecute);
    connect(actClearSlot, &QAction::triggered, this, &TOptionsForm::actClearSlotExecute);
    // The slot list's current row is handed to FSlotPage, whose assign and clear act on that slot;
    // during a refill updateActions returns at once and fillSlotList sets the row again
    // afterwards.
    connect(lbxSlotBox->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (FSlotPage)
            FSlotPage->SetItemIndex(lbxSlotBox->currentIndex().row());
        updateActions();
    });
    // At once with the new entry, before the combo box tells the screen
    // reader of its new value: the window, this combo box included, is
    // heard in the chosen language from that moment, not under its old name.
    connect(cbLanguages, &QComboBox::currentIndexChanged, this, [this] {
        // Localize sets FFillingLanguages while it refills the box, so the refill is not taken as
        // a choice.
        if (!FFillingLanguages)
            cbLanguagesChange();
    });

    // The screen reader speaks a storage row as its two cells, each with its column caption.
    lbLibPaths->SetOnGetListItemTextToSpeak(
        [this](QObject*, const QModelIndex& item, QString& text) { text = storageItemText(item); });
}

// ---------------------------------------------------------------------------
// Showing

void TOptionsForm::FormShow()
{
    Options& settings = FContext.Settings();
    // A copy: the page values are read from this snapshot, not from the live settings.
    const CommonSettings values = settings.Values();

    // Every showing starts from the slot table as saved: a slot assigned in
    // a cancelled showing is not there.
    UsbSlots slots;
    // The slot table is read from the ini file named by Options::GetIniFileName.
    slots.LoadUsbSlots(TIniFileW(Options::GetIniFileName()));
    // Replaces the slot page of any earlier showing; from here on fillSlotList, the slot handlers
    // and bnOKClick can use it.
    FSlotPage = std::make_unique<UsbSlotPage>(slots, values.UseMultiUsb, FContext.RemovableMedia(), FContext.Prompts(),
                                              FContext.Texts());

    // Removes every row, from row 0 to the current count, before the saved storages are added
    // again in their saved order.
    lbLibPaths->Items()->removeRows(0, lbLibPaths->Items()->rowCount());
    for (const Storage& storage : settings.Storages())
        addStorageItem(storage.Alias, storage.Folder, storage.Enabled);
    // Selects the first storage if there is one.
    SelectFirstListItem(lbLibPaths);

    cbDefaultReader->setChecked(values.UseDefaultReader);
    cbUseMultiUsb->setChecked(values.UseMultiUsb);
    cbAddPreview->setChecked(values.WritePreview);
    cbDisableDelete->setChecked(values.DisableDelete);
    (values.Reencoder == 1 ? rbReencoderGogo : rbReencoderLame)->setChecked(true);
    (values.SoundFileExt == QLatin1String(".gkf") ? rbExtsGkf : rbExtsMp3)->setChecked(true);
    edUserDatabasePath->setText(values.UserDatabasePath);
    edStatisticDatabasePath->setText(values.StatisticDatabasePath);
    // The storage's fields as stored; the book columns and the workbook's
    // columns as the details and the workbook show them (megabytes, h:mm:ss).
    FillColumnCheckList(LibFieldsSetup->clbFields, settings.GetFieldsSetupList(ColumnChoiceKind::LibColumns),
                        StoredColumnCaption);
    FillColumnCheckList(BookColumnsSetup->clbFields, settings.GetFieldsSetupList(ColumnChoiceKind::BookColumns),
                        ShownColumnCaption(FContext.Texts()));
    FillColumnCheckList(ExcelExportSetup->clbFields, settings.GetFieldsSetupList(ColumnChoiceKind::ExcelExportColumns),
                        ShownColumnCaption(FContext.Texts()));
    // Opened with the saved choice: an OK that touched nothing keeps it.
    fillDefaultAliasCombo(values.UseDefaultLibPath);
    // Needs FSlotPage, created above.
    fillSlotList();
    // Sets the slot list's enabled state from the check box set above.
    cbUseMultiUsbClick();
    // Kept to tell at OK whether the language box now names a language other than the one of this
    // showing.
    FShownLanguage = GetDefaultLanguage();
    // Cleared after the pages are filled, so only the librarian's input during this showing sets
    // them.
    settings.RestartImportNeeded = false;
    settings.ReconnectRecorderNeeded = false;
    FChanges = {};
    updateActions();
}

// First and Storages both open the storages page, which is also the sheet for any value the switch
// does not name.
void TOptionsForm::ShowPage(OptionsPage page)
{
    QWidget* sheet = tsStorage;
    switch (page) {
    case OptionsPage::First:
    case OptionsPage::Storages:
        break;
    case OptionsPage::Folders:
        sheet = TntTabSheet1;
        break;
    case OptionsPage::Slots:
        sheet = tsSlots;
        break;
    case OptionsPage::Miscellaneous:
        sheet = tsMiscel;
        break;
    case OptionsPage::LibColumns:
        sheet = tsLibFields;
        break;
    case OptionsPage::BookColumns:
        sheet = tsBookColumns;
        break;
    case OptionsPage::Language:
        sheet = tsLanguage;
        break;
    case OptionsPage::ExcelExportColumns:
        sheet = tsExcelExportSettings;
        break;
    }
    PageControl1->setCurrentWidget(sheet);
}

void TOptionsForm::Localize(const QString& language)
{
    // The names set from the labels and the slot lines change too.
    AccessibleRelabel relabel(this);
    // With no language given, the one in use now is shown.
    const QString shown = language.isEmpty() ? GetDefaultLanguage() : language;
    ZlvDialog::Localize(shown);
    // After the base class translated the labels, so the spoken names follow the new texts.
    nameByLabels();
    for (TFieldsSetup* frame : {LibFieldsSetup, BookColumnsSetup, ExcelExportSetup}) {
        QWidget* sheet = frame->parentWidget();
        // Each column list is named by its page's tab without the accelerator, such as "Book
        // columns".
        frame->clbFields->SetAccessibleName(WithoutAccelerator(PageControl1->tabText(PageControl1->indexOf(sheet))));
    }
    // Only when no language was given; a Localize from cbLanguagesChange leaves the box's items
    // and current entry as they are.
    if (language.isEmpty()) {
        // Restores FFillingLanguages at the end of this block, so the clear and refill below run
        // no language change.
        const QScopedValueRollback filling(FFillingLanguages, true);
        cbLanguages->clear();
        cbLanguages->addItems(GetLanguageList());
        // findText gives -1 when the language is not listed, leaving the box without a current
        // entry.
        cbLanguages->setCurrentIndex(cbLanguages->findText(shown, Qt::MatchExactly));
    }
    // FSlotPage is null until FormShow; afterwards the slot lines are rebuilt in the new language.
    if (FSlotPage)
        fillSlotList();
}

void TOptionsForm::nameByLabels()
{
    // The screen reader names an edit, a combo box and a list by the label
    // that shows on the window, in the window's language.
    const std::pair<const QLabel*, IAccessibleControl*> edits[] = {
        {lblUserDatabasePath, edUserDatabasePath},
        {lblStatisticDatabasePath, edStatisticDatabasePath},
        {lblLanguage, cbLanguages},
    };
    for (const auto& [label, control] : edits)
        control->SetAccessibleName(WithoutAccelerator(label->text()));
    // The storage list and the default-storage combo box are not buddies of a label in this table,
    // so they are named separately.
    lbLibPaths->SetAccessibleName(WithoutAccelerator(lblLibraryPath->text()));
    // The combo box is named by the check box that switches it on.
    cbDefaultAlias->SetAccessibleName(WithoutAccelerator(cbUseDefaultLib->text()));
}

void TOptionsForm::cbLanguagesChange()
{
    const QString language = cbLanguages->currentText();
    // An emptied box has no current text, and nothing is relocalized.
    if (language.isEmpty())
        return;
    // Passed a non-empty language, so Localize keeps the box as it is while the window changes
    // language.
    Localize(language);
    // The caller hears of the choice at once; the language file is written only at OK.
    if (OnLanguageChosen)
        OnLanguageChosen(language);
}

// ---------------------------------------------------------------------------
// OK

void TOptionsForm::bnOKClick()
{
    Options& settings = FContext.Settings();
    // Snapshots taken before the save, against which FChanges is decided below.
    const CommonSettings before = settings.Values();
    const StorageList storagesBefore = settings.Storages();

    const StorageList storages = itemStorages();
    CommonSettings values = before;
    // The default folder is the folder of the first storage whose alias equals the combo text;
    // with no match it stays empty.
    values.DefaultLibPath.clear();
    for (const Storage& storage : storages)
        if (storage.Alias == cbDefaultAlias->currentText()) {
            values.DefaultLibPath = storage.Folder;
            break;
        }
    values.UseDefaultLibPath = cbUseDefaultLib->isChecked();
    values.UserDatabasePath = edUserDatabasePath->text();
    values.StatisticDatabasePath = edStatisticDatabasePath->text();
    values.UseDefaultReader = cbDefaultReader->isChecked();
    values.UseMultiUsb = cbUseMultiUsb->isChecked();
    values.WritePreview = cbAddPreview->isChecked();
    values.DisableDelete = cbDisableDelete->isChecked();
    // The second re-encoder button is stored as 1, the first as 0, matching how FormShow reads it.
    values.Reencoder = rbReencoderGogo->isChecked() ? 1 : 0;
    const bool gkf = rbExtsGkf->isChecked();
    // Extension and playlist kind always change together: ".gkf" with ".rgk", or ".mp3" with
    // ".m3u".
    values.SoundFileExt = gkf ? QStringLiteral(".gkf") : QStringLiteral(".mp3");
    values.PlayListFileExt = gkf ? QStringLiteral(".rgk") : QStringLiteral(".m3u");

    const ColumnChoices columnsBefore = CurrentColumnChoices(settings);
    const ColumnChoices columns{ReadColumnCheckList(LibFieldsSetup->clbFields),
                                ReadColumnCheckList(BookColumnsSetup->clbFields),
                                ReadColumnCheckList(ExcelExportSetup->clbFields)};
    // The slot table as saved, to compare with FSlotPage's table once the save is done.
    const UsbSlots slotsBefore = settings.CardSlots();
    const QString language = cbLanguages->currentText();

    // The language in use before this OK, put back if the save fails.
    const QString languageBefore = GetDefaultLanguage();
    try {
        settings.SaveChanges([&] {
            settings.SetStorages(storages); // refuses a folder or alias it cannot keep, before anything changed
            settings.SetValues(values);
            SetColumnChoices(settings, columns);
            // Needs FSlotPage, so FormShow must have run first.
            settings.SetUsbSlots(FSlotPage->Slots());
            // Before the save, whose load takes the texts in this language.
            if (!language.isEmpty() && language != languageBefore)
                TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(language);
        });
    } catch (...) {
        // Nothing of this OK stays: the language file keeps its language too,
        // and the texts are those of that language again.
        try {
            // Only a language that this OK actually switched is put back, and the texts are then
            // read again.
            if (GetDefaultLanguage() != languageBefore) {
                TiniQuenbyLanguage(GetLanguageFilePath()).SetLanguage(languageBefore);
                FContext.Texts().Load();
            }
        } catch (const std::exception& e) {
            // The failure to restore is only logged; the original error is still thrown below.
            FContext.WriteLog(QStringLiteral("The language could not be put back: ") + FContext.UserText(e));
        }
        // Rethrows the save's own error to the OK handler, which logs it, shows it and leaves the
        // dialog open.
        throw;
    }

    // Every flag starts false, so only the comparisons below can set one.
    FChanges = {};
    // A new default folder or a flipped default switch counts as a storage change even when the
    // list itself is the same.
    FChanges.Storages = !SameStorageNames(storages, storagesBefore) || values.DefaultLibPath != before.DefaultLibPath ||
                        values.UseDefaultLibPath != before.UseDefaultLibPath;
    FChanges.Folders = values.UserDatabasePath != before.UserDatabasePath ||
                       values.StatisticDatabasePath != before.StatisticDatabasePath;
    // Slots changed when the table differs from the one saved before, or when the USB switch
    // changed.
    FChanges.Slots = !(FSlotPage->Slots() == slotsBefore) || values.UseMultiUsb != before.UseMultiUsb;
    FChanges.Columns = columns != columnsBefore;
    // Compared with the language of this showing, not the one before this OK.
    FChanges.Language = language != FShownLanguage;
    FChanges.Miscellaneous = values.WritePreview != before.WritePreview || values.Reencoder != before.Reencoder ||
                             values.DisableDelete != before.DisableDelete ||
                             values.UseDefaultReader != before.UseDefaultReader ||
                             values.SoundFileExt != before.SoundFileExt;
    // Whatever the handlers set since FormShow.
    FChanges.RestartImportNeeded = settings.RestartImportNeeded;
    FChanges.ReconnectRecorderNeeded = settings.ReconnectRecorderNeeded;
    // Read after the save, so it is the language now in use.
    FChanges.ChosenLanguage = GetDefaultLanguage();
}

// ---------------------------------------------------------------------------
// Storages

int TOptionsForm::addStorageItem(const QString& alias, const QString& folder, bool enabled)
{
    // Both cells are read-only: a rename goes through actChangeAliasExecute, which checks the
    // name.
    auto* name = new QStandardItem(alias);
    name->setEditable(false);
    // The mark shows the last check; the librarian does not set it.
    name->setData(enabled ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    // Also kept under EnabledRole, which itemStorages reads back into the storage's Enabled.
    name->setData(enabled, EnabledRole);
    auto* path = new QStandardItem(folder);
    path->setEditable(false);
    // An unreachable storage is shown in UnreachableColor and italics in both cells.
    if (!enabled) {
        for (QStandardItem* cell : {name, path}) {
            cell->setForeground(UnreachableColor);
            // Based on the list's own font, so only the slant differs from other rows.
            QFont italic = lbLibPaths->font();
            italic.setItalic(true);
            cell->setFont(italic);
        }
    }
    lbLibPaths->Items()->appendRow({name, path});
    // The new row is the last one: with three rows before, it returns 3.
    return lbLibPaths->Items()->rowCount() - 1;
}

QStringList TOptionsForm::itemAliases() const
{
    // Aliases in row order, used to tell whether a name is already taken.
    QStringList aliases;
    for (int row = 0; row < lbLibPaths->Items()->rowCount(); ++row)
        aliases.append(lbLibPaths->Items()->item(row, 0)->text());
    return aliases;
}

StorageList TOptionsForm::itemStorages() const
{
    // Each row gives a storage with the folder from column 1, the alias from column 0 and the
    // reachability from EnabledRole, in the list's order.
    StorageList items;
    for (int row = 0; row < lbLibPaths->Items()->rowCount(); ++row) {
        const QStandardItem* alias = lbLibPaths->Items()->item(row, 0);
        items.append({lbLibPaths->Items()->item(row, 1)->text(), alias->text(), alias->data(EnabledRole).toBool()});
    }
    return items;
}

int TOptionsForm::itemOfFolder(const QString& folder) const
{
    const StorageList items = itemStorages();
    const Storage* found = FindStorageByFolder(items, folder);
    // The pointer difference is the index in items, which equals the row because itemStorages
    // keeps row order; -1 when no storage has that folder.
    return found ? int(found - items.constData()) : -1;
}

QString TOptionsForm::storageItemText(const QModelIndex& item) const
{
    const int row = item.row();
    // Column captions are paired with the row's texts so the spoken row names both fields.
    return SpokenRowText({}, {{lbLibPaths->ColumnCaption(0), lbLibPaths->Items()->item(row, 0)->text()},
                              {lbLibPaths->ColumnCaption(1), lbLibPaths->Items()->item(row, 1)->text()}});
}

void TOptionsForm::FillDefaultAliasCombo()
{
    // After a change of the list the check box stays as the librarian left
    // it; offered only now (a second storage added to one), it starts off.
    fillDefaultAliasCombo(cbUseDefaultLib->isEnabled() && cbUseDefaultLib->isChecked());
}

void TOptionsForm::fillDefaultAliasCombo(bool useDefaultLib)
{
    // The saved default folder, not the current combo choice: matching by folder keeps the default
    // chosen after its storage is renamed here.
    const QString defaultFolder = FContext.Settings().Values().DefaultLibPath;
    cbDefaultAlias->clear();
    int selected = -1;
    for (int row = 0; row < lbLibPaths->Items()->rowCount(); ++row) {
        const QStandardItem* alias = lbLibPaths->Items()->item(row, 0);
        // Only storages marked reachable are offered; a folder added here is added unmarked and is
        // not offered.
        if (alias->checkState() != Qt::Checked)
            continue;
        cbDefaultAlias->addItem(alias->text());
        if (selected < 0 && lbLibPaths->Items()->item(row, 1)->text() == defaultFolder)
            selected = cbDefaultAlias->count() - 1;
    }
    // The saved default if listed, otherwise the first offered storage, otherwise none.
    cbDefaultAlias->setCurrentIndex(selected >= 0 ? selected : (cbDefaultAlias->count() > 0 ? 0 : -1));
    // With one storage there is nothing to choose: the one there is works.
    const bool several = lbLibPaths->Items()->rowCount() > 1;
    cbUseDefaultLib->setEnabled(several);
    cbUseDefaultLib->setChecked(several ? useDefaultLib : cbDefaultAlias->count() > 0);
    // The combo box is usable only while the check box is both enabled and checked.
    cbDefaultAlias->setEnabled(cbUseDefaultLib->isEnabled() && cbUseDefaultLib->isChecked());
}

void TOptionsForm::cbUseDefaultLibClick()
{
    FContext.Settings().RestartImportNeeded = true;
    cbDefaultAlias->setEnabled(cbUseDefaultLib->isEnabled() && cbUseDefaultLib->isChecked());
}

void TOptionsForm::bnBrowseLibPathClick()
{
    const int selected = lbLibPaths->SelectedRow();
    // The folder dialog starts at the selected storage's folder, or at none.
    QString folder = selected >= 0 ? lbLibPaths->Items()->item(selected, 1)->text() : QString();
    // False when the librarian cancels, and nothing changes.
    if (!FContext.Prompts().SelectFolder(WithoutAccelerator(bnBrowseLibPath->text()), folder))
        return;
    // With a trailing delimiter, the same folder picked with or without one matches the same item.
    folder = IncludeTrailingPathDelimiter(folder);

    // A folder on the list is chosen again by its folder: its position in
    // the saved list may name another item once items were deleted here.
    const int known = itemOfFolder(folder);
    if (known >= 0) {
        lbLibPaths->setCurrentIndex(lbLibPaths->model()->index(known, 0));
        return;
    }
    // A non-empty text is the reason the folder is refused; it is shown and nothing is added.
    if (const QString refusal = StorageFolderRefusal(folder, itemStorages()); !refusal.isEmpty()) {
        ShowError(FContext.Prompts(), refusal);
        return;
    }
    // Set only once the folder is accepted.
    FContext.Settings().RestartImportNeeded = true;
    // A saved storage deleted here and chosen again gets its name back.
    const QStringList aliases = itemAliases();
    // The alias under which the saved settings knew this folder, if any.
    QString alias = FContext.Settings().GetAliasByPath(folder);
    // With no saved name, or one already used here, a free name is built from the translated
    // storage-name text.
    if (alias.isEmpty() || StorageAliasTaken(aliases, alias))
        alias = NextFreeStorageAlias(FContext.Texts().Text(QStringLiteral("SearchFields.lbStorageName")), aliases);
    // Added unmarked, so it is shown as unreachable and not offered as default until a check marks
    // it.
    const int row = addStorageItem(alias, folder, false);
    lbLibPaths->setCurrentIndex(lbLibPaths->model()->index(row, 0));
    FillDefaultAliasCombo();
}

void TOptionsForm::actDeletePathExecute()
{
    const int row = lbLibPaths->SelectedRow();
    // Nothing selected, nothing to delete.
    if (row < 0)
        return;
    FContext.Settings().RestartImportNeeded = true;
    lbLibPaths->Items()->removeRow(row);
    // The removed row's selection is gone, so the first remaining storage is selected.
    SelectFirstListItem(lbLibPaths);
    FillDefaultAliasCombo();
    // Run after the new selection, so Delete and Rename follow it.
    updateActions();
}

void TOptionsForm::actChangeAliasExecute()
{
    const int row = lbLibPaths->SelectedRow();
    if (row < 0)
        return;
    // Set before the question, so a cancelled rename also sets it.
    FContext.Settings().RestartImportNeeded = true;
    const LocalizedTexts& texts = FContext.Texts();
    QStandardItem* item = lbLibPaths->Items()->item(row, 0);
    QString alias = item->text();
    if (!FContext.Prompts().InputQuery(
            MessageText(texts, QStringLiteral("OptionsForm.Messages.ValueInput"), QStringLiteral("Value input")),
            MessageText(texts, QStringLiteral("OptionsForm.Messages.EnterStorageName"),
                        QStringLiteral("Enter a storage name")),
            alias))
        return;
    // Spaces at either end are dropped before the name is checked.
    alias = alias.trimmed();
    QStringList others = itemAliases();
    // The row's own name is left out, so keeping the same name is not refused as taken.
    others.removeAt(row);
    if (const QString refusal = StorageNameRefusal(alias, others); !refusal.isEmpty()) {
        ShowError(FContext.Prompts(), refusal);
        return;
    }
    item->setText(alias);
    // The combo box lists aliases, so it is rebuilt with the new name; its choice follows the
    // folder.
    FillDefaultAliasCombo();
}

// ---------------------------------------------------------------------------
// Readers and statistics folders

void TOptionsForm::browseFolder(TAccTntEdit* edit, const QLabel* label)
{
    // The import program reads these folders only at its start; it is
    // flagged even when the browse is cancelled.
    FContext.Settings().RestartImportNeeded = true;
    QString folder = edit->text();
    // The label's caption without '&' serves as the dialog's title; the edit changes only when a
    // folder is chosen.
    if (FContext.Prompts().SelectFolder(WithoutAccelerator(label->text()), folder))
        edit->setText(IncludeTrailingPathDelimiter(folder));
}

void TOptionsForm::bnBrowseUserDatabasePathClick()
{
    browseFolder(edUserDatabasePath, lblUserDatabasePath);
}

void TOptionsForm::bnBrowseStatisticDatabasePathClick()
{
    browseFolder(edStatisticDatabasePath, lblStatisticDatabasePath);
}

// ---------------------------------------------------------------------------
// Slots

void TOptionsForm::fillSlotList()
{
    // Read before the refill: clearing the list can move its current row, and the row handler
    // passes that row on to FSlotPage.
    const int selected = FSlotPage->ItemIndex();
    // FSlotPage rebuilds its lines, which the loop below copies into the list.
    FSlotPage->FillSlotList();
    // While the list is refilled no slot is chosen; "Assign slot" and "Clear
    // slot" keep their state meanwhile, so that the focus stays on the button
    // the librarian pressed instead of going to the dialog's default button.
    FFillingSlots = true;
    lbxSlotBox->Clear();
    for (const UsbSlotPage::SlotLine& line : FSlotPage->Lines()) {
        lbxSlotBox->AddItem(line.Text);
        if (line.Assigned)
            lbxSlotBox->Items()->item(lbxSlotBox->Count() - 1)->setBackground(QColor(0xC0, 0xDC, 0xC0));
    }
    // The librarian stays on the slot just assigned or cleared.
    FSlotPage->SetItemIndex(selected >= 0 ? selected : 0);
    lbxSlotBox->SetItemIndex(FSlotPage->ItemIndex());
    FFillingSlots = false;
    lbxSlotBox->SetAccessibleName(FSlotPage->SlotListAccessibleName());
    // Run after FFillingSlots is cleared, or it would return at once.
    updateActions();
}

void TOptionsForm::cbUseMultiUsbClick()
{
    // FSlotPage keeps the switch and decides whether the list can be used.
    FSlotPage->cbUseMultiUsbClick(cbUseMultiUsb->isChecked());
    lbxSlotBox->setEnabled(FSlotPage->SlotListEnabled());
    updateActions();
}

void TOptionsForm::actAssignSlotExecute()
{
    // A copy of the table before the action, to tell afterwards whether anything changed.
    const UsbSlots before = FSlotPage->Slots();
    FSlotPage->actAssignSlotExecute();
    fillSlotList();
    showChangedSlot(before);
}

void TOptionsForm::actClearSlotExecute()
{
    const UsbSlots before = FSlotPage->Slots();
    FSlotPage->actClearSlotExecute();
    fillSlotList();
    showChangedSlot(before);
}

void TOptionsForm::showChangedSlot(const UsbSlots& before)
{
    // The slot's line now says what became of it: the focus goes to it, so
    // the librarian hears the new line (a screen reader speaks the changes
    // of the control with the focus only). Nothing changed (a refusal, a
    // cancelled question): the focus stays on the button.
    if (!(FSlotPage->Slots() == before))
        AccListSpeech::FocusList(lbxSlotBox);
}

void TOptionsForm::updateActions()
{
    // Skipped during fillSlotList, which calls this again when the list is complete.
    if (FFillingSlots)
        return;
    const bool storageSelected = lbLibPaths->SelectedRow() >= 0;
    actDeletePath->setEnabled(storageSelected);
    actChangeAlias->setEnabled(storageSelected);
    // Before FormShow there is no slot page, and both slot actions stay off.
    actAssignSlot->setEnabled(FSlotPage && FSlotPage->actAssignSlotEnabled());
    actClearSlot->setEnabled(FSlotPage && FSlotPage->actClearSlotEnabled());
}

// ---------------------------------------------------------------------------

std::optional<OptionsChanges> ShowOptionsForm(ProgramContext& context, QWidget* parent, OptionsPage page,
                                              std::function<void(const QString& language)> onLanguageChosen)
{
    auto* form = new TOptionsForm(context, parent);
    // The lambda given to KeepUntilAnotherCloses clears OnLanguageChosen, dropping the callback
    // passed in.
    const auto kept = KeepUntilAnotherCloses(form, [form] { form->OnLanguageChosen = nullptr; });
    form->OnLanguageChosen = std::move(onLanguageChosen);
    // Fills the pages and creates FSlotPage before the dialog runs; ShowPage then picks the
    // opening tab.
    form->FormShow();
    form->ShowPage(page);
    // Cancel or closing the window gives no result; only an accepted OK returns the changes
    // bnOKClick recorded.
    if (form->exec() != QDialog::Accepted)
        return std::nullopt;
    return form->Changes();
}
