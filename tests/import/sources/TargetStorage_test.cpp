// The storage choice as the librarian meets it: the real dialog, its named
// controls in Tab order, and the storage behind the chosen place.

#include "import/sources/SelectLibPathForm.h"
#include "import/sources/TargetStorage.h"

#include "common/CatalogueTestUtils.h"
#include "common/TestContext.h"
#include "common/WhenModal.h"
#include "shared/ui/AccessibleControls.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace
{

// The controls Tab reaches from the list, in order, until it comes back.
QStringList TabChain(QWidget* first)
{
    QStringList names;
    QWidget* w = first;
    // Only widgets that are shown, enabled and take Tab focus are named. The walk stops when the
    // chain loops back to the list or after ten names, so a chain that never returns cannot hang
    // the test.
    do {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            names.append(w->objectName());
        w = w->nextInFocusChain();
    } while (w != first && names.size() < 10);
    return names;
}

TEST(TargetStorage, TheDialogListsTheEnabledAliasesAndGivesTheStorageAtTheChosenPlace)
{
    TestContext t;
    // The options must exist before the storages and the settings values can be set below.
    ASSERT_TRUE(t.context.CreateOptionsAtStart());
    TestStorages storages;
    // Three storages, two of them under the alias Fund, give the two items Fund and Other. Index 1
    // must yield the value Add returned for the Other storage.
    storages.Add("Fund", false);
    storages.Add("Fund", true, "Second");
    const QString third = storages.Add("Other");
    t.context.Settings().SetStorages(storages.List);
    CommonSettings values = t.context.Settings().Values();
    values.UseDefaultLibPath = false;
    t.context.Settings().SetValues(values);

    const struct {
        int pick; // -1: none picked
        bool ok;
        QString expected;
    } cases[] = {{1, true, third}, {-1, true, QString()}, {1, false, QString()}};
    for (const auto& c : cases) {
        QStringList items, chain;
        int shownIndex = 0;
        QString spoken;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<TfrmSelectLibPath*>(modal);
            // Any other modal window is closed, so that only this dialog is acted on.
            if (!dialog) {
                modal->close();
                return;
            }
            for (int i = 0; i < dialog->cbLibAliases->count(); ++i)
                items.append(dialog->cbLibAliases->itemText(i));
            shownIndex = dialog->cbLibAliases->currentIndex();
            chain = TabChain(dialog->cbLibAliases);
            spoken = dialog->cbLibAliases->AccessibleName();
            if (c.pick >= 0)
                dialog->cbLibAliases->setCurrentIndex(c.pick);
            (c.ok ? dialog->bnOK : dialog->bnCancel)->click();
        });
        EXPECT_EQ(ChooseTargetStorage(t.context), c.expected);
        EXPECT_EQ(items, QStringList({"Fund", "Other"}));
        // The list opens with no alias selected, which is why OK without a pick gives no storage.
        EXPECT_EQ(shownIndex, -1);
        EXPECT_EQ(chain, QStringList({"cbLibAliases", "bnOK", "bnCancel"}));
        // A screen reader needs a non-empty accessible name to speak the list.
        EXPECT_FALSE(spoken.isEmpty());
    }
}

} // namespace
