// The search window: its rows after a reset, the value control a column
// change puts in place, the storage choice, and the filter it builds.

#include "CatalogueViewsFixture.h"

#include "shared/lang/Language.h"

#include <QLabel>
#include <QLineEdit>

namespace
{

QStringList ComboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

} // namespace

// Each row is first moved away from the reset state: checked, "or" chosen, row 2 on AddDate and
// row 1 given a text. The test then checks that ResetConditions undoes every one of these changes.
TEST_F(CatalogueViewsTest, SearchWindowResetLeavesRowOneOnAuthorWithAnd)
{
    storages.Add("Aye");
    Start();
    // The language file gets the And, Or and All texts before Localize runs. The connector labels
    // and the first storage item can then be checked against these texts rather than against
    // built-in defaults.
    TIniFileW(GetLanguageFilePath())
        .WriteStrings({{"English", "SearchFields.lblAndOr.And", "AND"},
                       {"English", "SearchFields.lblAndOr.Or", "OR"},
                       {"English", "SearchFields.cbStorageName.All", "All"}});
    TiniQuenbyLanguage language(GetLanguageFilePath());
    TSearchForm* form = views->SearchForm();
    form->Localize(language);
    form->RefreshStorages();
    EXPECT_EQ(form->cbStorageName->itemText(0), "All");
    // Something to undo: every row checked, "or", a text, a date range.
    for (int n = 1; n <= TSearchForm::RowCount; ++n)
        form->RowCheck(n)->setChecked(true);
    form->chbAndOr->setChecked(true);
    form->RowCombo(2)->setCurrentIndex(form->RowCombo(2)->findText("AddDate"));
    static_cast<QLineEdit*>(form->RowValue(1))->setText("мир");

    // Checking chbAndOr must already turn every connector label to the Or text. This way the AND
    // check after the reset shows that ResetConditions itself switched the labels back.
    for (QLabel* label : form->lblAndOr)
        EXPECT_EQ(label->text(), "OR");

    form->ResetConditions();
    for (QLabel* label : form->lblAndOr)
        EXPECT_EQ(label->text(), "AND");
    const int author = form->RowCombo(1)->findText("Author");
    ASSERT_GE(author, 0);
    for (int n = 1; n <= TSearchForm::RowCount; ++n) {
        SCOPED_TRACE(n);
        // Rows take consecutive fields starting at Author. If Author sits at index k, row 1 shows
        // k, row 2 shows k + 1 and row 3 shows k + 2. Every row combo is read against the index
        // found in row 1's combo.
        EXPECT_EQ(form->RowCombo(n)->currentIndex(), author + n - 1);
        // Only row 1 stays checked. A row's combo and value control are enabled exactly when the
        // row is checked, so the unchecked rows 2 and up are fully disabled.
        EXPECT_EQ(form->RowCheck(n)->isChecked(), n == 1);
        EXPECT_EQ(form->RowCombo(n)->isEnabled(), n == 1);
        EXPECT_EQ(form->RowValue(n)->isEnabled(), n == 1);
        // qobject_cast is used because a row's value control may be a date range rather than an
        // edit. Only edits carry a text that must be empty after the reset.
        if (auto* edit = qobject_cast<QLineEdit*>(form->RowValue(n))) {
            EXPECT_TRUE(edit->text().isEmpty());
        }
    }
    EXPECT_FALSE(form->chbAndOr->isChecked());
    EXPECT_EQ(form->GetAndOrText(), " and ");
    // The two filters are compared by their Describe() texts. After the reset only row 1 counts,
    // giving a single Contains on Author with an empty text.
    EXPECT_EQ(form->BuildFilter().Describe(), CatalogueFilter().Contains("Author", "").Describe());
}

// Choosing AddDate swaps the row's edit for a SearchDateRange, and choosing Title swaps it back
// for a new, empty edit. The text typed beforehand is not carried over.
TEST_F(CatalogueViewsTest, SearchWindowSwapsTheEditForADateRangeAndBack)
{
    storages.Add("Aye");
    Start();
    TSearchForm* form = views->SearchForm();
    form->RefreshStorages();
    form->ResetConditions();
    static_cast<QLineEdit*>(form->RowValue(1))->setText("мир");

    form->RowCombo(1)->setCurrentIndex(form->RowCombo(1)->findText("AddDate"));
    auto* range = qobject_cast<SearchDateRange*>(form->RowValue(1));
    ASSERT_NE(range, nullptr);
    // A new range starts with both ends on today's date.
    EXPECT_EQ(range->From->date(), QDate::currentDate());
    EXPECT_EQ(range->To->date(), QDate::currentDate());
    EXPECT_TRUE(range->isEnabled());
    range->From->setDate(QDate(2024, 1, 2));
    range->To->setDate(QDate(2024, 1, 5));
    // The filter reads the range from the row's current control, so the text typed into the
    // replaced edit adds no condition.
    EXPECT_EQ(form->BuildFilter().Describe(),
              CatalogueFilter().DateRange("AddDate", QDate(2024, 1, 2), QDate(2024, 1, 5)).Describe());

    // An unchecked row's new control stays disabled with its row.
    form->RowCombo(3)->setCurrentIndex(form->RowCombo(3)->findText("AddDate"));
    // Row 3 is unchecked after the reset, so the control put in by its column change is created
    // disabled.
    EXPECT_FALSE(form->RowValue(3)->isEnabled());

    form->RowCombo(1)->setCurrentIndex(form->RowCombo(1)->findText("Title"));
    auto* edit = qobject_cast<QLineEdit*>(form->RowValue(1));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->text().isEmpty()) << "a fresh edit";
    // The new edit gets the object name "ed1", which the row's value control carries, so anything
    // found by that name still reaches row 1.
    EXPECT_EQ(edit->objectName(), "ed1");
    // Row 1's range is deleted, not just hidden. The one range left is row 3's; a kept range would
    // make the count 2.
    EXPECT_EQ(form->findChildren<SearchDateRange*>().size(), 1) << "the old range is gone";

    // Tab order: the new controls take the old one's place.
    EXPECT_EQ(form->RowCombo(1)->nextInFocusChain(), edit);
}

TEST_F(CatalogueViewsTest, SearchWindowChoosesTheStorages)
{
    const QString aye = storages.Add("Aye");
    const QString bee = storages.Add("Bee");
    const QString cee = storages.Add("Cee");
    const QString cee2 = storages.Add("Cee", true, "Cee2");
    Start();
    // The list as the settings window leaves it: Bee was unreachable.
    ctx.context.Settings().SetStorages(
        {{aye, "Aye", true}, {bee, "Bee", false}, {cee, "Cee", true}, {cee2, "Cee", true}});
    TSearchForm* form = views->SearchForm();
    form->cbStorageName->clear();
    form->cbStorageName->addItem("All");
    form->RefreshStorages();
    // Only storages marked true in the settings are listed, after the All item. Bee is left out,
    // and both storages with the alias Cee get an item each.
    EXPECT_EQ(ComboItems(form->cbStorageName), QStringList({"All", "Aye", "Cee", "Cee"}));

    auto aliasesAndFolders = [](const StorageList& list) {
        QStringList out;
        for (const Storage& s : list)
            out.append(s.Alias + ':' + QDir(s.Folder).dirName());
        return out;
    };
    EXPECT_EQ(aliasesAndFolders(form->ChosenStorages()), QStringList({"Aye:Aye", "Cee:Cee", "Cee:Cee2"}));
    // Index 2 is the first "Cee" item. ChosenStorages returns only the first storage with that
    // alias, the Cee folder, not Cee2.
    form->cbStorageName->setCurrentIndex(2);
    EXPECT_EQ(aliasesAndFolders(form->ChosenStorages()), QStringList({"Cee:Cee"})) << "the first of one alias";

    // A new show keeps the chosen storage while it is listed.
    form->RefreshStorages();
    // A refresh keeps the selected text while that storage is still listed.
    EXPECT_EQ(form->cbStorageName->currentText(), "Cee");
    form->cbStorageName->setCurrentIndex(1);
    ctx.context.Settings().SetStorages({{aye, "Aye", false}, {cee, "Cee", true}});
    form->RefreshStorages();
    // With Aye now unreachable, the Aye item chosen just before is no longer listed, so the
    // selection falls back to index 0, the All item.
    EXPECT_EQ(form->cbStorageName->currentIndex(), 0);
}
