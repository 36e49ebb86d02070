// Translation of a window from the language file: key paths through frames
// (not through layout widgets), the three properties, class items, and the
// column-width helpers.

#include "shared/ini/IniFilesW.h"
#include "shared/ini/RegIniUtils.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FormLanguage.h"

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWizard>

#include <gtest/gtest.h>

namespace
{

// A small options window: a button straight on it, a button inside an
// unnamed layout widget, a frame with a list, a tree, a tab page, an action
// and an unnamed label.
struct OptionsForm : QDialog {
    // Language keys are built from the object names set in the constructor, not from these member
    // names.
    QPushButton* bnOK;
    QPushButton* bnCancel;
    TTntFrame* ColumnsFrame;
    TAccTntListBox* lbColumns;
    QLabel* lbTitle;
    QTreeView* tvBooks;
    QStandardItemModel* books;
    QTabWidget* pages;
    QWidget* tsCommon;
    QAction* ActionSave;
    QLabel* unnamed;
    TAccTntListView* lvUsers;

    // Builds this parent chain: form > bnOK; form > unnamed group box > bnCancel; form >
    // ColumnsFrame > unnamed inner widget > lbTitle, lbColumns; plus a tree, tab page, action,
    // unnamed label and list view. Only the form and the frame show up in key paths.
    OptionsForm()
    {
        setObjectName("OptionsForm");
        setWindowTitle("Options");
        auto* layout = new QVBoxLayout(this);
        bnOK = new QPushButton("OK", this);
        bnOK->setObjectName("bnOK");
        layout->addWidget(bnOK);

        auto* box = new QGroupBox(this); // a layout container without a name
        auto* boxLayout = new QHBoxLayout(box);
        bnCancel = new QPushButton("Cancel", box);
        bnCancel->setObjectName("bnCancel");
        boxLayout->addWidget(bnCancel);
        layout->addWidget(box);

        ColumnsFrame = new TTntFrame(this);
        ColumnsFrame->setObjectName("ColumnsFrame");
        auto* inner = new QWidget(ColumnsFrame); // layout widget inside the frame
        auto* innerLayout = new QVBoxLayout(inner);
        lbColumns = new TAccTntListBox(inner);
        lbColumns->setObjectName("lbColumns");
        lbTitle = new QLabel("Columns", inner);
        lbTitle->setObjectName("lbTitle");
        innerLayout->addWidget(lbTitle);
        innerLayout->addWidget(lbColumns);
        layout->addWidget(ColumnsFrame);

        tvBooks = new QTreeView(this);
        tvBooks->setObjectName("tvBooks");
        // Three columns headed a, b and c; the header test changes 0 and leaves 2, and the width
        // test stores three sections.
        books = new QStandardItemModel(0, 3, tvBooks);
        books->setHorizontalHeaderLabels({"a", "b", "c"});
        tvBooks->setModel(books);
        layout->addWidget(tvBooks);

        pages = new QTabWidget(this);
        pages->setObjectName("pages");
        // Made without a parent; addTab reparents it into the tab widget. Its Caption key sets the
        // tab's text, as the first test checks.
        tsCommon = new QWidget;
        tsCommon->setObjectName("tsCommon");
        pages->addTab(tsCommon, "Common");
        layout->addWidget(pages);

        // The action is a QObject child of the form, not a widget, and it still takes
        // OptionsForm.ActionSave keys.
        ActionSave = new QAction("Save", this);
        ActionSave->setObjectName("ActionSave");

        // No object name is set, so no key can reach this label.
        unnamed = new QLabel("decoration", this);
        layout->addWidget(unnamed);

        lvUsers = new TAccTntListView(this);
        lvUsers->setObjectName("lvUsers");
        lvUsers->SetColumns({"Code", "Name"});
        layout->addWidget(lvUsers);
    }
};

// Each test gets a fresh temporary folder with locals.ini in it. write takes section, key and
// value triples, for example section English, key OptionsForm.Caption, value Settings.
class FormLanguageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fileName = dir.filePath("locals.ini");
    }
    void write(const QList<IniValue>& values)
    {
        TIniFileW file(fileName);
        file.WriteStrings(values);
    }
    QTemporaryDir dir;
    QString fileName;
};

} // namespace

TEST_F(FormLanguageTest, KeysFollowTheFormAndItsFramesNotTheLayoutWidgets)
{
    // The lbTitle key that leaves out ColumnsFrame has to be ignored, and the Hint key with an
    // empty value has to empty the tooltip.
    write({{"English", "OptionsForm.Caption", "Settings"},
           {"English", "OptionsForm.bnOK.Caption", "&Save"},
           {"English", "OptionsForm.bnCancel.Caption", "&Close"},
           {"English", "OptionsForm.bnCancel.Hint", "Close without saving"},
           {"English", "OptionsForm.ColumnsFrame.lbTitle.Caption", "Book columns"},
           {"English", "OptionsForm.ColumnsFrame.lbColumns.AccessibleName", "Columns list"},
           {"English", "OptionsForm.tsCommon.Caption", "General"},
           {"English", "OptionsForm.ActionSave.Caption", "Save settings"},
           {"English", "OptionsForm.ActionSave.Hint", "Store all settings"},
           {"English", "OptionsForm.ColumnsFrame.lbColumns.Hint", ""},
           {"English", "OptionsForm.AccessibleName", "Settings window"},
           {"English", "OptionsForm.lbTitle.Caption", "wrong: the frame is missing in this path"}});
    OptionsForm form;
    // The tooltip is set beforehand so the test can see the empty Hint value clear it, not just
    // leave it blank.
    form.lbColumns->setToolTip("designed tip");
    // An empty prefix means keys start at the form's object name.
    ApplyLanguage("English", "", fileName, &form);

    EXPECT_EQ(form.windowTitle(), QString("Settings"));
    EXPECT_EQ(form.accessibleName(), QString("Settings window"));
    EXPECT_EQ(form.bnOK->text(), QString("&Save"));
    // bnOK has no Hint key, so its tooltip is the caption "&Save" with the & removed: "Save".
    EXPECT_EQ(form.bnOK->toolTip(), QString("Save")) << "no Hint key: the caption without &";
    EXPECT_EQ(form.bnCancel->text(), QString("&Close")) << "the unnamed group box adds nothing";
    EXPECT_EQ(form.bnCancel->toolTip(), QString("Close without saving")) << "a Hint key wins";
    EXPECT_EQ(form.lbTitle->text(), QString("Book columns"));
    EXPECT_EQ(form.lbColumns->AccessibleName(), QString("Columns list"));
    EXPECT_EQ(form.pages->tabText(0), QString("General"));
    EXPECT_EQ(form.ActionSave->text(), QString("Save settings"));
    EXPECT_EQ(form.ActionSave->toolTip(), QString("Store all settings"));
    EXPECT_EQ(form.lbColumns->toolTip(), QString("")) << "a key present with an empty value empties";
    EXPECT_EQ(form.unnamed->text(), QString("decoration")) << "unnamed widgets have no keys";

    // The frame is in the path but the group box and the inner widget are not; a prefix such as
    // "P" is put in front with a dot.
    EXPECT_EQ(GetComponentKeyPath(form.lbColumns), QString("OptionsForm.ColumnsFrame.lbColumns"));
    EXPECT_EQ(GetComponentKeyPath(form.bnCancel, "P"), QString("P.OptionsForm.bnCancel"));
}

TEST_F(FormLanguageTest, PrefixSectionRedirectMultiLineValuesAndMissingKeys)
{
    // With prefix P, the P.-key wins over the plain one. For Deutsch, the key OptionsForm names
    // the section OptionsForm.de that holds the form's keys. There, "Help.Lines" names a section
    // whose numbered keys are joined line by line, each line ending in a newline.
    // "No.Such.Section" names no section, so it is used as the text itself.
    write({{"English", "P.OptionsForm.bnOK.Caption", "Prefixed"},
           {"English", "OptionsForm.bnOK.Caption", "Unprefixed"},
           {"Deutsch", "OptionsForm", "OptionsForm.de"},
           {"OptionsForm.de", "OptionsForm.bnOK.Caption", "Speichern"},
           {"OptionsForm.de", "OptionsForm.ColumnsFrame.lbTitle.Caption", "Help.Lines"},
           {"Help.Lines", "1", "first line"},
           {"Help.Lines", "2", "second line"},
           {"OptionsForm.de", "OptionsForm.bnCancel.Caption", "No.Such.Section"}});
    OptionsForm form;
    ApplyLanguage("English", "P", fileName, &form);
    EXPECT_EQ(form.bnOK->text(), QString("Prefixed"));
    // The file has no bnCancel key and no form Caption key in English, so the designed texts stay.
    EXPECT_EQ(form.bnCancel->text(), QString("Cancel")) << "a missing key leaves the designed text";
    EXPECT_EQ(form.windowTitle(), QString("Options"));

    OptionsForm german;
    ApplyLanguage("Deutsch", "", fileName, &german);
    EXPECT_EQ(german.bnOK->text(), QString("Speichern"));
    EXPECT_EQ(german.lbTitle->text(), QString("first line\nsecond line\n"));
    EXPECT_EQ(german.bnCancel->text(), QString("No.Such.Section"));

    // A missing file translates nothing.
    OptionsForm none;
    ApplyLanguage("English", "", dir.filePath("missing.ini"), &none);
    EXPECT_EQ(none.bnOK->text(), QString("OK"));
}

TEST_F(FormLanguageTest, TreeHeadersListViewColumnsAndWizard)
{
    // Header[0]. with its trailing dot matches and Header[2] without the dot does not, so column 2
    // stays "c". A wizard takes its button texts from Wizard.Button… keys and a page title from
    // Header.Title.Text, while a page Caption key changes nothing.
    write({{"English", "OptionsForm.tvBooks.Header[0].", "Author"},
           {"English", "OptionsForm.tvBooks.Header[2]", "no trailing dot: not found"},
           {"English", "OptionsForm.lvUsers.Columns[1].Caption", "Surname"},
           {"English", "Wizard.ButtonNext.Caption", "Next >"},
           {"English", "Wizard.ButtonFinish.Caption", "Done"},
           {"English", "Wizard.wpPaths.Header.Title.Text", "Library folders"},
           {"English", "Wizard.wpPaths.Caption", "ignored: a page has no caption"}});
    OptionsForm form;
    ApplyLanguage("English", "", fileName, &form);
    EXPECT_EQ(form.books->headerData(0, Qt::Horizontal).toString(), QString("Author"));
    EXPECT_EQ(form.books->headerData(2, Qt::Horizontal).toString(), QString("c"));
    EXPECT_EQ(form.lvUsers->ColumnCaption(1), QString("Surname"));
    EXPECT_EQ(form.lvUsers->ColumnCaption(0), QString("Code"));

    // addPage gives the wizard ownership of the page created without a parent.
    QWizard wizard;
    wizard.setObjectName("Wizard");
    auto* page = new QWizardPage;
    page->setObjectName("wpPaths");
    page->setTitle("Paths");
    wizard.addPage(page);
    ApplyLanguage("English", "", fileName, &wizard);
    EXPECT_EQ(wizard.buttonText(QWizard::NextButton), QString("Next >"));
    EXPECT_EQ(wizard.buttonText(QWizard::FinishButton), QString("Done"));
    EXPECT_EQ(page->title(), QString("Library folders"));
}

TEST_F(FormLanguageTest, ColumnWidthsRoundTripThroughTheStateStore)
{
    const QString stateFile = dir.filePath("state.ini");
    OptionsForm form;
    // Widths 120, 45 and 80 with column 2 hidden. Saving writes keys such as tvBooks.Column[0]
    // under the form's section and writes none for the hidden column.
    form.tvBooks->header()->resizeSection(0, 120);
    form.tvBooks->header()->resizeSection(1, 45);
    form.tvBooks->header()->resizeSection(2, 80);
    form.tvBooks->header()->hideSection(2);
    {
        TExRegIniFile store(stateFile);
        SaveTreeColumnWidths(store, "OptionsForm", form.tvBooks);
        store.UpdateFile();
    }
    {
        // A second store on the same file proves that UpdateFile wrote the values: 120 for column
        // 0 and no key for column 2.
        TExRegIniFile store(stateFile);
        EXPECT_EQ(store.ReadInteger("OptionsForm", "tvBooks.Column[0]", 0), 120);
        EXPECT_FALSE(store.ValueExists("OptionsForm", "tvBooks.Column[2]"));
    }
    OptionsForm again;
    // Four columns against two stored keys: column 2 (hidden when saved) and column 3 (new) keep
    // their own 66 and 77.
    again.books->setColumnCount(4); // more columns than stored keys
    again.tvBooks->header()->resizeSection(2, 66);
    again.tvBooks->header()->resizeSection(3, 77);
    TExRegIniFile store(stateFile);
    RestoreTreeColumnWidths(store, "OptionsForm", again.tvBooks);
    EXPECT_EQ(again.tvBooks->header()->sectionSize(0), 120);
    EXPECT_EQ(again.tvBooks->header()->sectionSize(1), 45);
    EXPECT_EQ(again.tvBooks->header()->sectionSize(2), 66);
    EXPECT_EQ(again.tvBooks->header()->sectionSize(3), 77);
}
