#pragma once
// The settings window: the pages of the settings object's values (storages,
// readers and statistics folders, card-reader slots, miscellaneous options,
// the three column choices and the language). It edits copies; OK takes them
// into the settings object and saves, Cancel leaves the object, the slot
// table and the language file as they were.

#include "shared/catalogue/Storage.h"
#include "shared/ui/FormBase.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ProgramContext;
class QAction;
class QGroupBox;
class QLabel;
class QRadioButton;
class QTabWidget;
class QWidget;
class TAccTntBitBtn;
class TAccTntCheckBox;
class TAccTntComboBox;
class TAccTntEdit;
class TAccTntListBox;
class TAccTntListView;
class TFieldsSetup;
class UsbSlotPage;
class UsbSlots;

// The pages, in the window's order. First is whichever page comes first.
enum class OptionsPage {
    First,
    Storages,           // tsStorage
    Folders,            // readers and statistics folders
    Slots,              // tsSlots
    Miscellaneous,      // tsMiscel: preview, re-encoder, deletion lock
    LibColumns,         // tsLibFields
    BookColumns,        // tsBookColumns
    Language,           // tsLanguage
    ExcelExportColumns, // tsExcelExportSettings
};

// What an OK changed. RestartImportNeeded and ReconnectRecorderNeeded are the
// settings object's flags as the window left them: they are set by touching a
// control, not only by a changed value, and the main window acts on them.
struct OptionsChanges {
    bool Storages = false;      // the storage list, an alias, the default storage
    bool Folders = false;       // the readers or the statistics folder
    bool Slots = false;         // the slot table or its switch
    bool Columns = false;       // any of the three column choices
    bool Language = false;      // another language was chosen
    bool Miscellaneous = false; // preview, re-encoder, deletion lock, no-reader work, extensions
    bool RestartImportNeeded = false;
    bool ReconnectRecorderNeeded = false;
    QString ChosenLanguage; // the language in effect after OK
};

// Shows the settings window modally over the context's settings object,
// opened on Page. OnLanguageChosen is called whenever the librarian picks a
// language in the list, so the caller can show its windows in it at once; the
// choice reaches the language file only with OK. Returns the changes after
// OK, nothing after Cancel. What saving raises is shown in the window, which
// stays open.
std::optional<OptionsChanges> ShowOptionsForm(ProgramContext& context, QWidget* parent,
                                              OptionsPage page = OptionsPage::First,
                                              std::function<void(const QString& language)> onLanguageChosen = {});

class TOptionsForm : public ZlvDialog
{
    Q_OBJECT
public:
    explicit TOptionsForm(ProgramContext& context, QWidget* parent = nullptr);
    ~TOptionsForm() override;

    QTabWidget* PageControl1;
    TAccTntBitBtn* bnOK;
    TAccTntBitBtn* bnCancel;

    // ---- tsStorage ----
    QWidget* tsStorage;
    QLabel* lblLibraryPath;
    TAccTntListView* lbLibPaths; // alias (checked: reachable), folder
    TAccTntBitBtn* bnBrowseLibPath;
    TAccTntBitBtn* bnDeleteLibPath;
    TAccTntBitBtn* bnChangeAlias;
    QAction* actDeletePath;
    QAction* actChangeAlias;
    TAccTntCheckBox* cbUseDefaultLib;
    TAccTntComboBox* cbDefaultAlias;

    // ---- tsRecParams (hidden) ----
    QWidget* tsRecParams;
    QGroupBox* rgExts;
    QRadioButton* rbExtsMp3;
    QRadioButton* rbExtsGkf;

    // ---- TntTabSheet1: readers and statistics ----
    QWidget* TntTabSheet1;
    QLabel* lblUserDatabasePath;
    TAccTntEdit* edUserDatabasePath;
    TAccTntBitBtn* bnBrowseUserDatabasePath;
    QLabel* lblStatisticDatabasePath;
    TAccTntEdit* edStatisticDatabasePath;
    TAccTntBitBtn* bnBrowseStatisticDatabasePath;
    TAccTntCheckBox* cbDefaultReader;

    // ---- tsSlots ----
    QWidget* tsSlots;
    TAccTntCheckBox* cbUseMultiUsb;
    TAccTntListBox* lbxSlotBox;
    QAction* actAssignSlot;
    QAction* actClearSlot;
    TAccTntBitBtn* btnAssignSlot;
    TAccTntBitBtn* btnClearSlot;

    // ---- tsMiscel ----
    QWidget* tsMiscel;
    TAccTntCheckBox* cbAddPreview;
    QGroupBox* rgReencoder;
    QRadioButton* rbReencoderLame;
    QRadioButton* rbReencoderGogo;
    TAccTntCheckBox* cbDisableDelete;

    // ---- the column choices ----
    QWidget* tsLibFields;
    TFieldsSetup* LibFieldsSetup;
    QWidget* tsBookColumns;
    TFieldsSetup* BookColumnsSetup;
    QWidget* tsExcelExportSettings;
    TFieldsSetup* ExcelExportSetup;

    // ---- tsLanguage ----
    QWidget* tsLanguage;
    QLabel* lblLanguage;
    TAccTntComboBox* cbLanguages;

    // Called when the librarian picks a language.
    std::function<void(const QString& language)> OnLanguageChosen;

    // Fills every page from the settings object and the slot table from the
    // settings file; clears the two change flags.
    void FormShow();
    void ShowPage(OptionsPage page);
    // Takes the pages into the settings object and saves (which rebuilds the
    // storage list and reloads everything). Raises what saving raises.
    void bnOKClick();
    // What the last bnOKClick changed.
    const OptionsChanges& Changes() const { return FChanges; }

    void bnBrowseLibPathClick();
    void actDeletePathExecute();
    void actChangeAliasExecute();
    void bnBrowseUserDatabasePathClick();
    void bnBrowseStatisticDatabasePathClick();
    void cbUseDefaultLibClick();
    void FillDefaultAliasCombo();
    void actAssignSlotExecute();
    void actClearSlotExecute();
    void cbUseMultiUsbClick();
    void cbLanguagesChange();
    // Puts the language's texts on the window (the current language of the
    // language file when Language is empty) and fills the language list.
    void Localize(const QString& language = QString());

private:
    void createStoragePage();
    void createRecParamsPage();
    void createFoldersPage();
    void createSlotsPage();
    void createMiscPage();
    void createColumnPages();
    void createLanguagePage();
    void createButtons();
    void connectHandlers();

    // FillDefaultAliasCombo with the check box checked as UseDefaultLib
    // when several storages make it a choice.
    void fillDefaultAliasCombo(bool useDefaultLib);
    int addStorageItem(const QString& alias, const QString& folder, bool enabled);
    QStringList itemAliases() const;
    // The list's rows as storages (folder, alias, reachable at the last check).
    StorageList itemStorages() const;
    int itemOfFolder(const QString& folder) const;
    void browseFolder(TAccTntEdit* edit, const QLabel* label);
    void fillSlotList();
    // After an assignment or a clearing, to the slot's line when the table
    // changed since Before.
    void showChangedSlot(const UsbSlots& before);
    void updateActions();
    void nameByLabels();
    QString storageItemText(const QModelIndex& item) const;

    ProgramContext& FContext;
    std::unique_ptr<UsbSlotPage> FSlotPage;
    bool FFillingSlots = false; // the slot list is being refilled
    QString FShownLanguage;     // the language file's language when the window was filled
    OptionsChanges FChanges;
    bool FFillingLanguages = false; // the language list is being filled
};
