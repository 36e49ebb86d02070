/*
 * Runs the first-start settings wizard: a dialog holding a wizard control whose pages (language,
 * welcome, storages, default storage, card-reader slots, database folders, re-encoder, preview,
 * deletion, book columns, finish) edit the settings in the controls. The settings are loaded on
 * the first show that the program causes, not in the constructor, and are written only when the
 * dialog closes through FormCloseQuery. Finish saves what the controls hold; leaving after a Yes
 * reloads the stored settings and saves them unchanged, so the settings file exists afterwards. A
 * language change translates the form and also renames page names, list lines and numbered storage
 * names.
 */
#include "main/wizard/StartValsWizardForm.h"

#include "shared/app/ProgramContext.h"
#include "shared/base/Paths.h"
#include "shared/base/Prompts.h"
#include "shared/db/FieldCaptions.h"
#include "shared/devices/UsbSlotPage.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/AccessibilityTexts.h"
#include "shared/lang/Language.h"
#include "shared/lang/LocalizedTexts.h"
#include "shared/lang/MessageText.h"
#include "shared/options/Options.h"
#include "shared/options/StorageRules.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FieldsSetup.h"
#include "shared/ui/FormLanguage.h"
#include "shared/ui/ListUtils.h"
#include "shared/ui/ProgramLanguage.h"

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace
{

// The background of a slot line whose slot is assigned, set in FillSlotList.
const QColor AssignedSlotColor(0xC0, 0xDC, 0xC0); // pale green

TAccTntBitBtn* makeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new TAccTntBitBtn(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    return button;
}

TAccTntCheckBox* makeCheckBox(QWidget* parent, const char* name, const QString& caption)
{
    auto* box = new TAccTntCheckBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setText(caption);
    return box;
}

// An action that a button shows: the button runs it and follows its
// enabled state.
QAction* makeAction(QWidget* owner, const char* name, TAccTntBitBtn* button)
{
    auto* action = new QAction(button->text(), owner);
    action->setObjectName(QLatin1String(name));
    // The button only triggers the action, and the work hangs on the action's triggered signal, so
    // enabling the action is enough to govern the button.
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::enabledChanged, button, &QWidget::setEnabled);
    return action;
}

} // namespace

bool IsWizardLaunchRequested(const Options& settings)
{
    // True when the settings file was absent at load or the launch-wizard flag is set.
    return settings.SettingsFileWasMissing() || Options::IsLaunchWizardSet();
}

// ---------------------------------------------------------------------------

WizardControl::WizardControl(QWidget* parent) : QWizard(parent, Qt::Widget)
{
    // A screen reader hears a new page only through the focus moving into
    // it; Qt picks the page's first control even when it is disabled, which
    // leaves the focus on the page just hidden.
    connect(this, &QWizard::currentIdChanged, this, [this] { FocusCurrentPage(); });
}

void WizardControl::FocusCurrentPage()
{
    QWizardPage* page = currentPage();
    if (!page)
        return;
    // The first direct-child label is the explanation made by addPage, the first widget of every
    // page.
    QLabel* explanation = page->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    // The walk starts at the page and ends when the chain comes back to it, after at most 500
    // steps.
    QWidget* w = page;
    // The focus chain runs through the whole window; a bound guards a chain
    // that does not come back to the page.
    for (int i = 0; i < 500 && (w = w->nextInFocusChain()) != page; ++i) {
        // The first control inside the page that is not the explanation, takes Tab focus, is
        // enabled and is shown on the page gets the focus.
        if (page->isAncestorOf(w) && w != explanation && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisibleTo(page)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    // Nothing on the page can take it (the default storage with one storage
    // to choose from): its explanation, which Tab reaches from then on.
    if (explanation) {
        // The explanation becomes a Tab stop only here, on a page where no other control can take
        // the focus.
        MakeExplanationReadable(page);
        explanation->setFocus(Qt::TabFocusReason);
    }
}

void WizardControl::MakeExplanationReadable(QWizardPage* page)
{
    // Keyboard selection lets a screen reader read the text, and StrongFocus makes it a Tab stop.
    if (auto* info = page->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        info->setTextInteractionFlags(Qt::TextSelectableByKeyboard);
        info->setFocusPolicy(Qt::StrongFocus);
    }
}

// Finish goes to OnFinish instead of closing the control itself; with no handler set, Finish does
// nothing.
void WizardControl::accept()
{
    if (OnFinish)
        OnFinish();
}

// Cancel goes to OnCancel; the form's reject then asks before closing.
void WizardControl::reject()
{
    if (OnCancel)
        OnCancel();
}

// ---------------------------------------------------------------------------

TStartValsWizardForm::TStartValsWizardForm(ProgramContext& context, QWidget* parent)
    : ZlvDialog(context, parent), FContext(context)
{
    setObjectName(QStringLiteral("StartValsWizardForm"));
    setWindowTitle(QString::fromUtf8("Мастер настройки"));
    // Replaceable; by default it shows a text dialog and changes Value only when the user confirms
    // it.
    InputQuery = [this](const QString& title, const QString& prompt, QString& value) {
        bool ok = false;
        const QString text = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, value, &ok);
        if (ok)
            value = text;
        return ok;
    };

    // The control fills the whole form; its Finish and Cancel are routed back to the form below.
    Wizard = new WizardControl(this);
    Wizard->setObjectName(QStringLiteral("Wizard"));
    Wizard->setWizardStyle(QWizard::ClassicStyle);
    Wizard->setOption(QWizard::NoBackButtonOnStartPage);
    Wizard->setButtonText(QWizard::BackButton, QString::fromUtf8("< &Назад"));
    Wizard->setButtonText(QWizard::NextButton, QString::fromUtf8("&Далее >"));
    Wizard->setButtonText(QWizard::FinishButton, QString::fromUtf8("&Готово"));
    Wizard->setButtonText(QWizard::CancelButton, QString::fromUtf8("Отмена"));
    // Finish saves through FormCloseQuery, Cancel asks through the form's reject.
    Wizard->OnFinish = [this] { WizardFinishButtonClick(); };
    Wizard->OnCancel = [this] { reject(); };
    createPages();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Wizard);
    resize(560, 420);

    // Made after the pages: UpdateActions and ApplyWizardLanguage check FSlotPage for null, so
    // signals fired before this line skip the slot part. LoadUsbSlots replaces this
    // default-constructed slot table with the stored one.
    FSlotPage = std::make_unique<UsbSlotPage>(UsbSlots(), true, FContext.RemovableMedia(), FContext.Prompts(),
                                              FContext.Texts());
}

TStartValsWizardForm::~TStartValsWizardForm() = default;

// Every page begins with its word-wrapped explanation label; FocusCurrentPage,
// MakeExplanationReadable and ApplyWizardLanguage find it as the first direct-child QLabel, so no
// other QLabel may be made on a page before it.
QWizardPage* TStartValsWizardForm::addPage(const char* name, const char* infoName)
{
    auto* page = new QWizardPage(Wizard);
    page->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(page);
    auto* info = new QLabel(page);
    info->setObjectName(QLatin1String(infoName));
    info->setWordWrap(true);
    layout->addWidget(info);
    Wizard->addPage(page);
    return page;
}

void TStartValsWizardForm::createPages()
{
    // The language comes first: a librarian who does not read the built-in
    // language can switch before anything else is asked.
    LangPage = addPage("LangPage", "lbLangInfo");
    cbLanguages = new TAccTntComboBox(LangPage);
    cbLanguages->setObjectName(QStringLiteral("cbLanguages"));
    LangPage->layout()->addWidget(cbLanguages);
    // activated fires only on a user's choice, so filling the list in ApplyWizardLanguage does not
    // switch the language again.
    connect(cbLanguages, &QComboBox::activated, this, [this] { CbLanguagesChange(); });

    WelcomePage = addPage("WelcomePage", "lbWelcomeInfo");

    LibPathsPage = addPage("LibPathsPage", "lbLibPathsInfo");
    lbLibPaths = new TAccTntListView(LibPathsPage);
    lbLibPaths->setObjectName(QStringLiteral("lbLibPaths"));
    // Column 0 holds the storage name and column 1 the folder; LibPathRows, the spoken text and
    // RenameNumberedStorages read them by these indexes.
    lbLibPaths->SetColumns({QString::fromUtf8("Хранилище"), QString::fromUtf8("Путь")});
    lbLibPaths->setColumnWidth(0, 120);
    lbLibPaths->setColumnWidth(1, 340);
    lbLibPaths->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Several rows can be selected for deletion; browsing and renaming use the single SelectedRow.
    lbLibPaths->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbLibPaths->SetOnGetListItemTextToSpeak(
        [this](QObject*, const QModelIndex& item, QString& text) { lbLibPathsGetListItemTextToSpeak(item, text); });
    bnBrowseLibPath = makeButton(LibPathsPage, "bnBrowseLibPath", QString::fromUtf8("Добавить..."));
    bnDeleteLibPath = makeButton(LibPathsPage, "bnDeleteLibPath", QString::fromUtf8("Удалить"));
    bnChangeAlias = makeButton(LibPathsPage, "bnChangeAlias", QString::fromUtf8("Переименовать..."));
    // Delete and rename run through actions, so that UpdateActions can enable both buttons from
    // the selection.
    actDeletePath = makeAction(this, "actDeletePath", bnDeleteLibPath);
    actChangeAlias = makeAction(this, "actChangeAlias", bnChangeAlias);
    connect(bnBrowseLibPath, &QPushButton::clicked, this, [this] { bnBrowseLibPathClick(); });
    connect(actDeletePath, &QAction::triggered, this, [this] { actDeletePathExecute(); });
    connect(actChangeAlias, &QAction::triggered, this, [this] { actChangeAliasExecute(); });
    connect(lbLibPaths->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    {
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(bnBrowseLibPath);
        buttons->addWidget(bnDeleteLibPath);
        buttons->addWidget(bnChangeAlias);
        buttons->addStretch();
        auto* layout = static_cast<QVBoxLayout*>(LibPathsPage->layout());
        layout->addWidget(lbLibPaths, 1);
        layout->addLayout(buttons);
    }

    StatDatabasePathPage = addPage("StatDatabasePathPage", "lbDefaultAliasInfo");
    cbDefaultAlias = new TAccTntComboBox(StatDatabasePathPage);
    cbDefaultAlias->setObjectName(QStringLiteral("cbDefaultAlias"));
    cbUseDefaultLib =
        makeCheckBox(StatDatabasePathPage, "cbUseDefaultLib", QString::fromUtf8("Работать только с хранилищем"));
    // clicked, not toggled: setChecked in FillDefaultAliasCombo does not emit it, so that method
    // calls cbUseDefaultLibClick itself.
    connect(cbUseDefaultLib, &QCheckBox::clicked, this, [this] { cbUseDefaultLibClick(); });
    StatDatabasePathPage->layout()->addWidget(cbUseDefaultLib);
    StatDatabasePathPage->layout()->addWidget(cbDefaultAlias);

    USBSlotsPage = addPage("USBSlotsPage", "lbUsbSlotsInfo");
    cbUseMultiUsb = makeCheckBox(USBSlotsPage, "cbUseMultiUsb", QString::fromUtf8("Использовать несколько слотов"));
    lbxSlotBox = new TAccTntListBox(USBSlotsPage);
    lbxSlotBox->setObjectName(QStringLiteral("lbxSlotBox"));
    lbxSlotBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbxSlotBox->SetOnGetListTextToSpeak(
        [this](QObject*, QString& text) { text = FContext.Texts().Text(QStringLiteral("RecordSlotsAccText")); });
    btnAssignSlot = makeButton(USBSlotsPage, "btnAssignSlot", QString::fromUtf8("Назначить"));
    btnClearSlot = makeButton(USBSlotsPage, "btnClearSlot", QString::fromUtf8("Очистить"));
    actAssignSlot = makeAction(this, "actAssignSlot", btnAssignSlot);
    actClearSlot = makeAction(this, "actClearSlot", btnClearSlot);
    connect(cbUseMultiUsb, &QCheckBox::clicked, this, [this] { cbUseMultiUsbClick(); });
    connect(actAssignSlot, &QAction::triggered, this, [this] { actAssignSlotExecute(); });
    connect(actClearSlot, &QAction::triggered, this, [this] { actClearSlotExecute(); });
    // The slot actions depend on the current row, so a change of current row re-evaluates them.
    connect(lbxSlotBox->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
    {
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(btnAssignSlot);
        buttons->addWidget(btnClearSlot);
        buttons->addStretch();
        auto* layout = static_cast<QVBoxLayout*>(USBSlotsPage->layout());
        layout->addWidget(cbUseMultiUsb);
        layout->addWidget(lbxSlotBox, 1);
        layout->addLayout(buttons);
    }

    UseDefaultReaderPage = addPage("UseDefaultReaderPage", "lbFoldersInfo");
    edUserDatabasePath = new TAccTntEdit(UseDefaultReaderPage);
    edUserDatabasePath->setObjectName(QStringLiteral("edUserDatabasePath"));
    bnBrowseUserDatabasePath = makeButton(UseDefaultReaderPage, "bnBrowseUserDatabasePath", QStringLiteral("..."));
    edStatisticDatabasePath = new TAccTntEdit(UseDefaultReaderPage);
    edStatisticDatabasePath->setObjectName(QStringLiteral("edStatisticDatabasePath"));
    bnBrowseStatisticDatabasePath =
        makeButton(UseDefaultReaderPage, "bnBrowseStatisticDatabasePath", QStringLiteral("..."));
    cbDefaultReader =
        makeCheckBox(UseDefaultReaderPage, "cbDefaultReader", QString::fromUtf8("Записывать без выбора читателя"));
    connect(bnBrowseUserDatabasePath, &QPushButton::clicked, this, [this] { bnBrowseUserDatabasePathClick(); });
    connect(bnBrowseStatisticDatabasePath, &QPushButton::clicked, this,
            [this] { bnBrowseStatisticDatabasePathClick(); });
    {
        auto* layout = static_cast<QVBoxLayout*>(UseDefaultReaderPage->layout());
        // Each folder field gets its browse button on the same row, to its right.
        for (auto [edit, button] : {std::pair{edUserDatabasePath, bnBrowseUserDatabasePath},
                                    std::pair{edStatisticDatabasePath, bnBrowseStatisticDatabasePath}}) {
            auto* row = new QHBoxLayout;
            row->addWidget(edit, 1);
            row->addWidget(button);
            layout->addLayout(row);
        }
        layout->addWidget(cbDefaultReader);
        layout->addStretch();
    }

    ReencoderPage = addPage("ReencoderPage", "lbReencoderInfo");
    rgReencoder = new QGroupBox(ReencoderPage);
    rgReencoder->setObjectName(QStringLiteral("rgReencoder"));
    // The choices are keyed under the group: "rgReencoder.rbLame".
    MarkAsFrame(rgReencoder);
    rbLame = new QRadioButton(QString::fromUtf8("Использовать LAME для кодирования"), rgReencoder);
    rbLame->setObjectName(QStringLiteral("rbLame"));
    rbGogo = new QRadioButton(QString::fromUtf8("Использовать GOGO для кодирования"), rgReencoder);
    rbGogo->setObjectName(QStringLiteral("rbGogo"));
    {
        auto* group = new QVBoxLayout(rgReencoder);
        group->addWidget(rbLame);
        group->addWidget(rbGogo);
        ReencoderPage->layout()->addWidget(rgReencoder);
    }

    UseBookPreviewPage = addPage("UseBookPreviewPage", "lbPreviewInfo");
    cbAddPreview =
        makeCheckBox(UseBookPreviewPage, "cbAddPreview", QString::fromUtf8("Записывать файл предпрослушивания"));
    UseBookPreviewPage->layout()->addWidget(cbAddPreview);

    DisableDeletePage = addPage("DisableDeletePage", "lbDisableDeleteInfo");
    cbDisableDelete = makeCheckBox(DisableDeletePage, "cbDisableDelete", QString::fromUtf8("Запретить удаление книг"));
    DisableDeletePage->layout()->addWidget(cbDisableDelete);

    BookColumnsPage = addPage("BookColumnsPage", "lbBookColumnsInfo");
    // The list and the up and down buttons belong to TFieldsSetup; only their object names are set
    // here.
    FieldsSetup = new TFieldsSetup(BookColumnsPage);
    cbBookColumns = FieldsSetup->clbFields;
    cbBookColumns->setObjectName(QStringLiteral("cbBookColumns"));
    bnColumnUp = FieldsSetup->btnUp;
    bnColumnUp->setObjectName(QStringLiteral("bnColumnUp"));
    bnColumnDown = FieldsSetup->btnDown;
    bnColumnDown->setObjectName(QStringLiteral("bnColumnDown"));
    cbBookColumns->SetOnGetListItemTextToSpeak(
        [this](QObject*, const QModelIndex& item, QString& text) { cbBookColumnsGetListItemTextToSpeak(item, text); });
    BookColumnsPage->layout()->addWidget(FieldsSetup);

    FinishPage = addPage("FinishPage", "lbFinishInfo");
    // Makes Finish available on this page.
    FinishPage->setFinalPage(true);
    // The pages that only explain take the focus on their text, so that Next
    // lands on what the page says rather than on the Next button again.
    for (QWizardPage* page : {WelcomePage, FinishPage})
        WizardControl::MakeExplanationReadable(page);

    // Tab runs through each page's controls in the order they are shown.
    QWidget::setTabOrder(lbLibPaths, bnBrowseLibPath);
    // Each pair links controls of one page, in the order the page lays them out.
    QWidget::setTabOrder(bnBrowseLibPath, bnDeleteLibPath);
    QWidget::setTabOrder(bnDeleteLibPath, bnChangeAlias);
    QWidget::setTabOrder(cbUseDefaultLib, cbDefaultAlias);
    QWidget::setTabOrder(cbUseMultiUsb, lbxSlotBox);
    QWidget::setTabOrder(lbxSlotBox, btnAssignSlot);
    QWidget::setTabOrder(btnAssignSlot, btnClearSlot);
    QWidget::setTabOrder(edUserDatabasePath, bnBrowseUserDatabasePath);
    QWidget::setTabOrder(bnBrowseUserDatabasePath, edStatisticDatabasePath);
    QWidget::setTabOrder(edStatisticDatabasePath, bnBrowseStatisticDatabasePath);
    QWidget::setTabOrder(bnBrowseStatisticDatabasePath, cbDefaultReader);
    QWidget::setTabOrder(rbLame, rbGogo);
}

void TStartValsWizardForm::showEvent(QShowEvent* event)
{
    // The wizard control must stay in the form's client area (a dialog
    // turns itself into a window when it can).
    if (Wizard->isWindow()) {
        // Changing window flags hides a widget, hence the show that follows.
        Wizard->setWindowFlags(Qt::Widget);
        Wizard->show();
    }
    ZlvDialog::showEvent(event);
    // Loads once, on the first show the program causes; later shows and those from the window
    // system keep the controls as edited.
    if (FLoaded || event->spontaneous())
        return;
    FLoaded = true;
    LoadWizardSettings();
}

// ---------------------------------------------------------------------------
// Loading and saving

void TStartValsWizardForm::LoadWizardSettings()
{
    // An empty language leaves the language file as it is but applies the current language to the
    // texts, captions and names.
    ApplyWizardLanguage(QString());
    Options& settings = FContext.Settings();
    // Reread from the file, which drops any unsaved changes in the settings object; FormCloseQuery
    // relies on this when the wizard is left.
    settings.LoadSettings();

    // Uses the multi-slot box's state from before this load (unchecked on the first one);
    // cbUseMultiUsbClick below passes on the loaded value.
    LoadUsbSlots();
    FillSlotList();
    LoadBookColumns();

    // Cleared first, so that a second load does not add duplicate rows.
    lbLibPaths->Items()->removeRows(0, lbLibPaths->Items()->rowCount());
    for (const Storage& storage : settings.Storages())
        AddLibPathRow(storage.Folder, storage.Alias);
    SelectFirstListItem(lbLibPaths);

    const CommonSettings v = settings.Values();
    cbUseDefaultLib->setChecked(v.UseDefaultLibPath);
    // The folder fields always end with a path delimiter after a load.
    edUserDatabasePath->setText(IncludeTrailingPathDelimiter(v.UserDatabasePath));
    edStatisticDatabasePath->setText(IncludeTrailingPathDelimiter(v.StatisticDatabasePath));
    cbDefaultReader->setChecked(v.UseDefaultReader);
    cbUseMultiUsb->setChecked(v.UseMultiUsb);
    cbAddPreview->setChecked(v.WritePreview);
    cbDisableDelete->setChecked(v.DisableDelete);
    // Both re-encoders work here (GOGO through our own layer over LAME).
    (v.Reencoder == 1 ? rbGogo : rbLame)->setChecked(true);

    // Needed because setChecked above emits no clicked.
    cbUseMultiUsbClick();
    // Last: it needs the storage rows and the stored default folder, and it also sets the
    // default-storage box and the actions.
    FillDefaultAliasCombo();
}

void TStartValsWizardForm::SaveWizardSettings()
{
    Options& settings = FContext.Settings();
    const StorageList rows = LibPathRows();
    CommonSettings v = settings.Values();
    // The default storage is found by the name chosen in the combo box; when no row has that name,
    // an empty default folder is saved.
    v.DefaultLibPath.clear();
    for (const Storage& row : rows) {
        if (row.Alias == cbDefaultAlias->currentText()) {
            v.DefaultLibPath = row.Folder;
            break;
        }
    }
    v.UseDefaultLibPath = cbUseDefaultLib->isChecked();
    v.UserDatabasePath = edUserDatabasePath->text();
    v.StatisticDatabasePath = edStatisticDatabasePath->text();
    v.UseDefaultReader = cbDefaultReader->isChecked();
    v.UseMultiUsb = cbUseMultiUsb->isChecked();
    v.WritePreview = cbAddPreview->isChecked();
    v.DisableDelete = cbDisableDelete->isChecked();
    // 0 or 1, as ReencoderIndex gives it and LoadWizardSettings reads it.
    v.Reencoder = static_cast<quint8>(ReencoderIndex());

    ColumnChoice columns;
    // Each column is saved by the name kept under Qt::UserRole, in the list's current order, with
    // its check state.
    for (int i = 0; i < cbBookColumns->Count(); ++i)
        columns.append({cbBookColumns->Items()->item(i)->data(Qt::UserRole).toString(), cbBookColumns->Checked(i)});

    // A save that fails leaves the settings as the file holds them.
    settings.SaveChanges([&] {
        settings.SetStorages(rows);
        settings.SetValues(v);
        // The slot table as edited in this wizard, including slots of readers not plugged in.
        settings.SetUsbSlots(FSlotPage->Slots());
        settings.SetColumnChoice(ColumnChoiceKind::BookColumns, columns);
    });
}

void TStartValsWizardForm::ApplyWizardLanguage(const QString& language)
{
    // The lists' rows, the page names and the storage names change below
    // the translation too.
    AccessibleRelabel relabel(this);
    // Only a named language is written to the language file; the current language is read back in
    // either case.
    if (!language.isEmpty()) {
        TiniQuenbyLanguage languageFile(GetLanguageFilePath());
        languageFile.SetLanguage(language);
    }
    const QString current = GetDefaultLanguage();
    // Qt's own texts and the date form follow at once: the wizard's folder
    // dialog is the first of the program's dialogs.
    ApplyProgramLanguage(current);
    Localize(current);
    // The wizard control fills the form: a screen reader names it as the form.
    Wizard->setAccessibleName(windowTitle());
    // Each page is named by its explanatory text: Next moves the focus into
    // the new page, and a screen reader speaks the name of the page it enters
    // before the control, so the librarian hears what the page is for.
    for (const int id : Wizard->pageIds()) {
        // Every page is renamed by its explanation label, if it has one.
        QWizardPage* page = Wizard->page(id);
        if (auto* info = page->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            page->setAccessibleName(info->text());
    }
    // Filled only on the first call; findText gives -1 if the current language is not listed,
    // which leaves no entry selected.
    if (cbLanguages->count() == 0) {
        cbLanguages->addItems(GetLanguageList());
        cbLanguages->setCurrentIndex(cbLanguages->findText(current));
    }
    // The storage word is read before the texts reload and again after, so that names using the
    // old word can take the new one.
    const QString storageWordBefore = FContext.Texts().Text(QStringLiteral("SearchFields.lbStorageName"));
    FContext.Texts().Load();
    RenameNumberedStorages(storageWordBefore, FContext.Texts().Text(QStringLiteral("SearchFields.lbStorageName")));
    // The slot lines and the lists' spoken texts come from the texts, the
    // column list's lines from the column captions of the new language.
    if (FSlotPage)
        FillSlotList();
    // The column captions follow the language just applied.
    CaptionBookColumns(current);
    // The spoken texts of both lists are read again from the new texts.
    lbLibPaths->Speech()->Refresh();
    lbxSlotBox->Speech()->Refresh();
}

void TStartValsWizardForm::CbLanguagesChange()
{
    // An index of -1 (an empty list) is ignored.
    if (cbLanguages->currentIndex() >= 0)
        ApplyWizardLanguage(cbLanguages->currentText());
}

// ---------------------------------------------------------------------------
// Storages

void TStartValsWizardForm::AddLibPathRow(const QString& folder, const QString& alias)
{
    auto* aliasItem = new QStandardItem(alias);
    auto* folderItem = new QStandardItem(folder);
    // Name in column 0, folder in column 1, as LibPathRows reads them.
    lbLibPaths->Items()->appendRow({aliasItem, folderItem});
}

void TStartValsWizardForm::RenameNumberedStorages(const QString& wordBefore, const QString& word)
{
    // Nothing is renamed when either word is blank or the word has not changed.
    if (wordBefore.trimmed().isEmpty() || word.trimmed().isEmpty() || wordBefore == word)
        return;
    // A storage named as the programs name a new one ("Хранилище 1") is
    // named in the language just chosen ("Storage 1"); a name the librarian
    // gave stays.
    const QRegularExpression numbered(QLatin1Char('^') + QRegularExpression::escape(wordBefore) +
                                      QStringLiteral(" (\\d+)$"));
    QStandardItemModel* items = lbLibPaths->Items();
    bool renamed = false;
    // The whole name must be the old word, one space and digits: "Хранилище 12" matches, while "My
    // Хранилище 12" and "Хранилище 1a" do not.
    for (int i = 0; i < items->rowCount(); ++i) {
        QStandardItem* alias = items->item(i, 0);
        const QRegularExpressionMatch m = numbered.match(alias->text());
        // Built before the match is checked; it is used only when the name matched.
        const QString newName = word + QLatin1Char(' ') + m.captured(1);
        // A new name already present in column 0, compared without regard to case, leaves the row
        // unchanged, so renaming never makes two storages with one name.
        if (!m.hasMatch() || !items->findItems(newName, Qt::MatchFixedString, 0).isEmpty())
            continue;
        alias->setText(newName);
        renamed = true;
    }
    // The combo box lists the names, so it is rebuilt only when one changed.
    if (renamed)
        FillDefaultAliasCombo();
}

StorageList TStartValsWizardForm::LibPathRows() const
{
    StorageList rows;
    const QStandardItemModel* items = lbLibPaths->Items();
    for (int i = 0; i < items->rowCount(); ++i) {
        Storage storage;
        storage.Alias = items->item(i, 0)->text();
        storage.Folder = items->item(i, 1)->text();
        // Every row is returned enabled; the list has no control for disabling a storage.
        storage.Enabled = true;
        rows.append(storage);
    }
    return rows;
}

void TStartValsWizardForm::FillDefaultAliasCombo()
{
    const StorageList rows = LibPathRows();
    const QString defaultFolder = FContext.Settings().Values().DefaultLibPath;
    cbDefaultAlias->clear();
    // -1 for an empty list; otherwise row 0 unless a row's folder equals the stored default
    // folder, e.g. rows A, B, C with C's folder as the default give 2. The stored setting decides,
    // not the box's previous choice.
    int selected = rows.isEmpty() ? -1 : 0;
    for (int i = 0; i < rows.size(); ++i) {
        cbDefaultAlias->addItem(rows[i].Alias);
        if (selected == 0 && rows[i].Folder == defaultFolder)
            selected = i;
    }
    cbDefaultAlias->setCurrentIndex(selected);
    // With one storage or none there is nothing to choose, so the box is disabled and checked.
    const bool several = rows.size() > 1;
    cbUseDefaultLib->setEnabled(several);
    if (!several)
        cbUseDefaultLib->setChecked(true);
    // Called by hand, since setChecked emits no clicked.
    cbUseDefaultLibClick();
    UpdateActions();
}

void TStartValsWizardForm::cbUseDefaultLibClick()
{
    // The choice can be changed only while the box is both enabled (several storages) and checked.
    cbDefaultAlias->setEnabled(cbUseDefaultLib->isEnabled() && cbUseDefaultLib->isChecked());
}

QString TStartValsWizardForm::BrowseFolder(const QString& start) const
{
    QString folder = start;
    // An empty result means cancelled or nothing chosen; every caller treats it as no change.
    if (!FContext.Prompts().SelectFolder(windowTitle(), folder) || folder.isEmpty())
        return QString();
    return folder;
}

void TStartValsWizardForm::bnBrowseLibPathClick()
{
    const int row = lbLibPaths->SelectedRow();
    // The dialog starts at the selected row's folder, or without a start folder when no row is
    // selected.
    const QString start = row >= 0 ? lbLibPaths->Items()->item(row, 1)->text() : QString();
    const QString chosen = BrowseFolder(start);
    if (chosen.isEmpty())
        return;
    // A trailing delimiter is added before the exact comparison with the listed folders.
    const QString folder = IncludeTrailingPathDelimiter(chosen);
    const StorageList rows = LibPathRows();
    QStringList aliases;
    for (const Storage& storage : rows) {
        // A folder already listed is ignored without a message.
        if (storage.Folder == folder)
            return;
        aliases.append(storage.Alias);
    }
    // A non-empty text is the reason the folder is refused, judged against the current rows.
    if (const QString refusal = StorageFolderRefusal(folder, rows); !refusal.isEmpty()) {
        ShowError(FContext.Prompts(), refusal);
        return;
    }
    // The new storage gets the next free numbered name in the current language, a name that
    // RenameNumberedStorages can later translate.
    AddLibPathRow(folder,
                  NextFreeStorageAlias(FContext.Texts().Text(QStringLiteral("SearchFields.lbStorageName")), aliases));
    FillDefaultAliasCombo();
}

void TStartValsWizardForm::actDeletePathExecute()
{
    const QModelIndexList selected = lbLibPaths->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    QList<int> rows;
    for (const QModelIndex& index : selected)
        rows.append(index.row());
    // Removed from the highest row down, so each removal leaves the rows still to remove in place:
    // rows 1 and 3 go in the order 3, 1.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        lbLibPaths->Items()->removeRow(row);
    FillDefaultAliasCombo();
}

void TStartValsWizardForm::actChangeAliasExecute()
{
    const int row = lbLibPaths->SelectedRow();
    if (row < 0)
        return;
    QStandardItem* aliasItem = lbLibPaths->Items()->item(row, 0);
    QString alias = aliasItem->text();
    const LocalizedTexts& texts = FContext.Texts();
    // A cancel keeps the old name.
    if (!InputQuery(texts.Text(QStringLiteral("OptionsForm.Messages.ValueInput")),
                    texts.Text(QStringLiteral("OptionsForm.Messages.EnterStorageName")), alias))
        return;
    alias = alias.trimmed();
    QStringList others;
    for (const Storage& storage : LibPathRows())
        others.append(storage.Alias);
    // The row's own name is dropped, so keeping the name is not a duplicate; LibPathRows lists the
    // rows in order, so the index is the row.
    others.removeAt(row);
    // Refused here, where it is typed: the save would refuse it at Finish.
    if (const QString refusal = StorageNameRefusal(alias, others); !refusal.isEmpty()) {
        ShowError(FContext.Prompts(), refusal);
        return;
    }
    // Trimmed before the check and stored trimmed.
    aliasItem->setText(alias);
    FillDefaultAliasCombo();
}

void TStartValsWizardForm::lbLibPathsGetListItemTextToSpeak(const QModelIndex& item, QString& text) const
{
    const QStandardItemModel* items = lbLibPaths->Items();
    // Only selected rows get a text; for any other row Text stays as the caller gave it.
    if (!lbLibPaths->selectionModel()->isRowSelected(item.row(), item.parent()))
        return;
    // Each column's caption paired with the row's value, storage name first.
    text = SpokenRowText({}, {{lbLibPaths->ColumnCaption(0), items->item(item.row(), 0)->text()},
                              {lbLibPaths->ColumnCaption(1), items->item(item.row(), 1)->text()}});
}

// ---------------------------------------------------------------------------
// Card-reader slots

void TStartValsWizardForm::LoadUsbSlots()
{
    // The table as the settings hold it: a reader that is unplugged today
    // keeps its slot (the line says so), so leaving the wizard loses nothing.
    FSlotPage = std::make_unique<UsbSlotPage>(FContext.Settings().CardSlots(), cbUseMultiUsb->isChecked(),
                                              FContext.RemovableMedia(), FContext.Prompts(), FContext.Texts());
}

void TStartValsWizardForm::FillSlotList()
{
    // The line index is kept across the refill; when it no longer exists the first line is
    // selected, or none when the list is empty.
    const int selected = lbxSlotBox->ItemIndex();
    // The slot page recomputes its lines before they are copied into the list.
    FSlotPage->FillSlotList();
    lbxSlotBox->Clear();
    for (const UsbSlotPage::SlotLine& line : FSlotPage->Lines()) {
        lbxSlotBox->AddItem(line.Text);
        if (line.Assigned)
            lbxSlotBox->Items()->item(lbxSlotBox->Count() - 1)->setBackground(AssignedSlotColor);
    }
    lbxSlotBox->SetItemIndex(selected >= 0 && selected < lbxSlotBox->Count() ? selected
                                                                             : (lbxSlotBox->Count() ? 0 : -1));
    UpdateActions();
}

void TStartValsWizardForm::cbUseMultiUsbClick()
{
    // The slot page decides for the new state whether the slot list can be used.
    FSlotPage->cbUseMultiUsbClick(cbUseMultiUsb->isChecked());
    lbxSlotBox->setEnabled(FSlotPage->SlotListEnabled());
    UpdateActions();
}

void TStartValsWizardForm::actAssignSlotExecute()
{
    // The slot page works on its own index, so the list's current row is handed over first.
    FSlotPage->SetItemIndex(lbxSlotBox->ItemIndex());
    // A copy from before the action tells whether it changed anything.
    const UsbSlots before = FSlotPage->Slots();
    FSlotPage->actAssignSlotExecute();
    FillSlotList();
    // The slot's new line is heard where it changed (as in the settings
    // window), the focus stays on the button when nothing changed.
    if (!(FSlotPage->Slots() == before))
        AccListSpeech::FocusList(lbxSlotBox);
}

void TStartValsWizardForm::actClearSlotExecute()
{
    FSlotPage->SetItemIndex(lbxSlotBox->ItemIndex());
    const UsbSlots before = FSlotPage->Slots();
    FSlotPage->actClearSlotExecute();
    FillSlotList();
    // Focus moves to the list only when clearing changed the table.
    if (!(FSlotPage->Slots() == before))
        AccListSpeech::FocusList(lbxSlotBox);
}

// ---------------------------------------------------------------------------
// Book columns

void TStartValsWizardForm::LoadBookColumns()
{
    cbBookColumns->Clear();
    for (const ColumnChoiceItem& column : FContext.Settings().GetFieldsSetupList(ColumnChoiceKind::BookColumns)) {
        // The shown caption is for the user; the field name under Qt::UserRole is what
        // SaveWizardSettings and CaptionBookColumns use.
        cbBookColumns->AddItem(ShownFieldCaption(FContext.Texts(), column.Name), column.Checked);
        cbBookColumns->Items()->item(cbBookColumns->Count() - 1)->setData(column.Name, Qt::UserRole);
    }
    cbBookColumns->SetItemIndex(cbBookColumns->Count() > 0 ? 0 : -1);
    // Lets the fields setup update after the list is refilled.
    FieldsSetup->FormShow();
}

void TStartValsWizardForm::CaptionBookColumns(const QString& language)
{
    // The captions of the settings load are those of the language of that
    // load; the list is read in the language chosen here, before any save.
    const TIniFileW languageFile(GetLanguageFilePath());
    for (int i = 0; i < cbBookColumns->Count(); ++i) {
        QStandardItem* item = cbBookColumns->Items()->item(i);
        const QString name = item->data(Qt::UserRole).toString();
        // Called for each field with the chosen language before ShownFieldCaption reads it.
        AddFieldCaption(languageFile, language, BooksDatabaseFileName, QStringLiteral("BOOKS"), name);
        item->setText(ShownFieldCaption(FContext.Texts(), name));
    }
    cbBookColumns->Speech()->Refresh();
}

void TStartValsWizardForm::cbBookColumnsGetListItemTextToSpeak(const QModelIndex& item, QString& text) const
{
    // Only the current line gets a text, the word from the texts then its caption; other lines
    // leave Text unchanged.
    if (item.row() != cbBookColumns->ItemIndex())
        return;
    text = FContext.Texts().Text(QStringLiteral("OptionsForm.Messages.StringWord")) + QLatin1Char(' ') +
           cbBookColumns->Item(item.row());
}

// ---------------------------------------------------------------------------
// Actions and closing

void TStartValsWizardForm::UpdateActions()
{
    // Delete and rename both need a selected storage.
    const bool row = lbLibPaths->SelectedRow() >= 0;
    actDeletePath->setEnabled(row);
    actChangeAlias->setEnabled(row);
    // Skipped while the slot page does not exist yet, during construction.
    if (FSlotPage) {
        FSlotPage->SetItemIndex(lbxSlotBox->ItemIndex());
        actAssignSlot->setEnabled(FSlotPage->actAssignSlotEnabled());
        actClearSlot->setEnabled(FSlotPage->actClearSlotEnabled());
    }
}

void TStartValsWizardForm::bnBrowseUserDatabasePathClick()
{
    const QString chosen = BrowseFolder(edUserDatabasePath->text());
    if (!chosen.isEmpty())
        edUserDatabasePath->setText(chosen);
}

void TStartValsWizardForm::bnBrowseStatisticDatabasePathClick()
{
    const QString chosen = BrowseFolder(edStatisticDatabasePath->text());
    if (!chosen.isEmpty())
        edStatisticDatabasePath->setText(chosen);
}

int TStartValsWizardForm::ReencoderIndex() const
{
    // 1 when rbGogo is checked, otherwise 0.
    return rbGogo->isChecked() ? 1 : 0;
}

void TStartValsWizardForm::WizardFinishButtonClick()
{
    // Marks the close as a finish, so FormCloseQuery saves instead of asking.
    Finished = true;
    if (FormCloseQuery())
        done(QDialog::Accepted);
}

void TStartValsWizardForm::reject()
{
    // Closes only when FormCloseQuery agrees.
    if (FormCloseQuery())
        done(QDialog::Rejected);
}

void TStartValsWizardForm::done(int result)
{
    // Runs before the dialog closes, for either result.
    if (OnClosing)
        OnClosing();
    ZlvDialog::done(result);
}

bool TStartValsWizardForm::FormCloseQuery()
{
    if (Finished) {
        try {
            SaveWizardSettings();
        } catch (const std::exception& e) {
            // The wizard stays with the librarian's choices, to be mended
            // and finished again (or left).
            Finished = false;
            // Shown, and the dialog stays open.
            ShowError(FContext.Prompts(), FContext.UserText(e));
            return false;
        }
        return true;
    }
    // No is passed as the default answer; declining keeps the wizard open.
    if (!AskYesNo(FContext.Prompts(),
                  MessageText(FContext.Texts(), QStringLiteral("StartValsWizard.Messages.LeaveSetupMaster"),
                              QString::fromUtf8("Выйти из мастера настройки?")),
                  mbNo))
        return false;
    // The settings as they stand, saved: the file exists from now on and
    // the next start does not ask again.
    try {
        // The reload drops the wizard's edits, so what is saved is what the file already held.
        LoadWizardSettings();
        SaveWizardSettings();
    } catch (const std::exception& e) {
        // A failure is shown, but the wizard still closes.
        ShowError(FContext.Prompts(), FContext.UserText(e));
    }
    return true;
}

void ShowStartValsWizard(ProgramContext& context, QWidget* parent, std::function<void()> onClosing)
{
    auto* form = new TStartValsWizardForm(context, parent);
    // The guard lives until this function returns; the lambda given to it clears the form's
    // OnClosing.
    const auto kept = KeepUntilAnotherCloses(form, [form] { form->OnClosing = nullptr; });
    // Set after the guard is made; done runs it when the wizard closes.
    form->OnClosing = std::move(onClosing);
    // Modal: returns once done has closed the dialog.
    form->exec();
}
