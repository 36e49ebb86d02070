#pragma once
// The start-values wizard: walks the librarian through the main settings on a
// first start (and from the wizard menu command): the language, the
// storages and the default one, the card-reader slots, the readers and
// statistics folders, work without a reader, the re-encoder, the preview
// file, the deletion lock and the catalogue columns. The pages edit only the
// form; Finish puts the choices into the settings object and saves them.
// Leaving it otherwise saves the settings as they stand in the file, so that
// the next start does not ask again. The slot assignment and the language
// switch act at once.

#include "shared/catalogue/Storage.h"
#include "shared/ui/FormBase.h"

#include <QWizard>

#include <functional>
#include <memory>

class Options;
class ProgramContext;
class QAction;
class QGroupBox;
class QLabel;
class QRadioButton;
class TAccTntBitBtn;
class TAccTntCheckBox;
class TAccTntCheckListBox;
class TAccTntComboBox;
class TAccTntEdit;
class TAccTntListBox;
class TAccTntListView;
class TFieldsSetup;
class UsbSlotPage;

// True when the settings file did not exist before the settings object first
// wrote it, or when [Common] "LaunchWizard" says so (default false).
bool IsWizardLaunchRequested(const Options& settings);

// The wizard control inside the form: its finish and cancel buttons (and
// Escape) ask the form, which decides whether it closes.
class WizardControl : public QWizard
{
    Q_OBJECT
public:
    explicit WizardControl(QWidget* parent = nullptr);
    std::function<void()> OnFinish;
    std::function<void()> OnCancel;

    void accept() override;
    void reject() override;

    // Gives the focus to the current page: its first control that can take
    // it, else its explanation.
    void FocusCurrentPage();
    // A page's explanation (its label) can take the focus and be read with
    // the keyboard.
    static void MakeExplanationReadable(QWizardPage* page);
};

class TStartValsWizardForm : public ZlvDialog
{
    Q_OBJECT
public:
    explicit TStartValsWizardForm(ProgramContext& context, QWidget* parent = nullptr);
    ~TStartValsWizardForm() override;

    // The text asked for a storage's new name: true with the entered text,
    // false for Cancel. The window's own input box unless a test puts one.
    std::function<bool(const QString& title, const QString& prompt, QString& value)> InputQuery;

    bool Finished = false;

    WizardControl* Wizard;
    QWizardPage* LangPage;
    QWizardPage* WelcomePage;
    QWizardPage* LibPathsPage;
    QWizardPage* StatDatabasePathPage;
    QWizardPage* USBSlotsPage;
    QWizardPage* UseDefaultReaderPage;
    QWizardPage* ReencoderPage;
    QWizardPage* UseBookPreviewPage;
    QWizardPage* DisableDeletePage;
    QWizardPage* BookColumnsPage;
    QWizardPage* FinishPage;

    TAccTntComboBox* cbLanguages;
    TAccTntListView* lbLibPaths;
    TAccTntBitBtn* bnBrowseLibPath;
    TAccTntBitBtn* bnDeleteLibPath;
    TAccTntBitBtn* bnChangeAlias;
    TAccTntComboBox* cbDefaultAlias;
    TAccTntCheckBox* cbUseDefaultLib;
    TAccTntListBox* lbxSlotBox;
    TAccTntBitBtn* btnAssignSlot;
    TAccTntBitBtn* btnClearSlot;
    TAccTntCheckBox* cbUseMultiUsb;
    TAccTntEdit* edUserDatabasePath;
    TAccTntBitBtn* bnBrowseUserDatabasePath;
    TAccTntEdit* edStatisticDatabasePath;
    TAccTntBitBtn* bnBrowseStatisticDatabasePath;
    TAccTntCheckBox* cbDefaultReader;
    QGroupBox* rgReencoder;
    QRadioButton* rbLame;
    QRadioButton* rbGogo;
    TAccTntCheckBox* cbAddPreview;
    TAccTntCheckBox* cbDisableDelete;
    TFieldsSetup* FieldsSetup;
    TAccTntCheckListBox* cbBookColumns;
    TAccTntBitBtn* bnColumnUp;
    TAccTntBitBtn* bnColumnDown;

    QAction* actDeletePath;
    QAction* actChangeAlias;
    QAction* actAssignSlot;
    QAction* actClearSlot;

    // The slot table being edited (one entry per slot).
    const UsbSlotPage& SlotList() const { return *FSlotPage; }

    void LoadWizardSettings();
    void SaveWizardSettings();
    void ApplyWizardLanguage(const QString& language);
    void FillDefaultAliasCombo();

    void bnBrowseLibPathClick();
    void actDeletePathExecute();
    void actChangeAliasExecute();
    void cbUseDefaultLibClick();
    void actAssignSlotExecute();
    void actClearSlotExecute();
    void cbUseMultiUsbClick();
    void bnBrowseUserDatabasePathClick();
    void bnBrowseStatisticDatabasePathClick();
    void CbLanguagesChange();
    void WizardFinishButtonClick();
    // Whether the form may close now (Finish saves; otherwise the librarian
    // is asked, and Yes saves the settings as they stand).
    bool FormCloseQuery();

    // Storages named "<word before> N" get "<word> N" (a language chosen).
    void RenameNumberedStorages(const QString& wordBefore, const QString& word);
    // The rows of lbLibPaths as storages (folder and alias).
    StorageList LibPathRows() const;
    // The reencoder chosen: 0 LAME, 1 GOGO.
    int ReencoderIndex() const;

public:
    void reject() override;
    void done(int result) override;
    // Runs in done, before the wizard hides.
    std::function<void()> OnClosing;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createPages();
    QWizardPage* addPage(const char* name, const char* infoName);
    void AddLibPathRow(const QString& folder, const QString& alias);
    void LoadUsbSlots();
    void FillSlotList();
    void LoadBookColumns();
    // Captions the column list's lines in Language.
    void CaptionBookColumns(const QString& language);
    void UpdateActions();
    void lbLibPathsGetListItemTextToSpeak(const QModelIndex& item, QString& text) const;
    void cbBookColumnsGetListItemTextToSpeak(const QModelIndex& item, QString& text) const;
    QString BrowseFolder(const QString& start) const;

    ProgramContext& FContext;
    std::unique_ptr<UsbSlotPage> FSlotPage;
    bool FLoaded = false;
    // Folders chosen in the wizard: the save may make their databases.
    QStringList FChosenFolders;
};

// Shows the wizard modally once, named "StartValsWizardForm"; its result is
// not looked at. OnClosing runs as the wizard closes (finished or left, its
// settings saved), before it hides: a control it focuses in the window below
// is where the focus comes back, the control the wizard was opened from is
// not passed on the way.
void ShowStartValsWizard(ProgramContext& context, QWidget* parent = nullptr, std::function<void()> onClosing = {});
