// The field-order frame: its buttons follow the selection, and items move by
// the buttons and by drops, with their check marks and data.

#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FieldsSetup.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{

// Fixture that builds a TFieldsSetup on a bare page and fills its list with Title, Author, Subject
// and Publisher. Only Author is checked, and each item carries its lower-cased name as UserRole
// data. The page is shown so that the row rectangles and the viewport height used by the drop
// tests come from a laid-out list.
class FieldsSetupTest : public ::testing::Test
{
protected:
    // page is declared before frame, so it is already constructed when this initializer passes its
    // address; the frame is a Qt child of page and goes with it.
    FieldsSetupTest() : frame(new TFieldsSetup(&page))
    {
        for (const char* name : {"Title", "Author", "Subject", "Publisher"}) {
            // The second argument is the check mark, true only for "Author"; the move tests follow
            // that mark as the item travels.
            frame->clbFields->AddItem(QString::fromLatin1(name), QByteArray(name) == "Author");
            // Count() - 1 is the item just added, so Author gets "author"; the tests read this
            // back to show that data moves with its item.
            frame->clbFields->Items()
                ->item(frame->clbFields->Count() - 1)
                ->setData(QByteArray(name).toLower(), Qt::UserRole);
        }
        page.resize(300, 400);
        page.show();
    }

    QStringList Order() const
    {
        QStringList texts;
        for (int i = 0; i < frame->clbFields->Count(); ++i)
            texts << frame->clbFields->Item(i);
        return texts;
    }

    // Drops the item Index at Pos of the list's viewport, with what a drag
    // of the list carries.
    void Drop(int index, const QPoint& pos)
    {
        // The index goes into QMimeData and back as a drag of the list would carry it. The ASSERT
        // stops the test before the handler is called with a source that failed to decode.
        std::unique_ptr<QMimeData> data(TItemIdxDragObj{index}.ToMimeData());
        TItemIdxDragObj source;
        ASSERT_TRUE(TItemIdxDragObj::FromMimeData(data.get(), source));
        frame->clbFieldsDragDrop(source, pos);
    }

    QPoint RowCentre(int row) const
    {
        // The centre of a row in viewport coordinates, the same coordinates the drop handler and
        // indexAt use.
        return frame->clbFields->visualRect(frame->clbFields->model()->index(row, 0)).center();
    }

    QWidget page; // the tab sheet the frame fills
    TFieldsSetup* frame;
};

} // namespace

TEST_F(FieldsSetupTest, FillsItsParentAndButtonsFollowTheSelection)
{
    EXPECT_EQ(frame->parentWidget(), &page);
    EXPECT_EQ(frame->objectName(), "FieldsSetup");
    struct Case {
        int selected;
        bool up, down;
    };
    // -1 (no selection) disables both buttons, row 0 only allows down, the middle row 2 allows
    // both, and the last row 3 only allows up.
    for (const Case& c : {Case{-1, false, false}, Case{0, false, true}, Case{2, true, true}, Case{3, true, false}}) {
        frame->clbFields->SetItemIndex(c.selected);
        EXPECT_EQ(frame->btnUp->isEnabled(), c.up) << c.selected;
        EXPECT_EQ(frame->btnDown->isEnabled(), c.down) << c.selected;
    }
}

TEST_F(FieldsSetupTest, ButtonsMoveTheSelectedItemWithItsCheckAndData)
{
    // Author moves from row 1 to row 0. The three downs then take it 0 to 1 to 2 to 3, the last
    // row, so down turns off while the check stays on.
    frame->clbFields->SetItemIndex(1); // Author, checked
    frame->btnUp->click();
    EXPECT_EQ(Order(), QStringList({"Author", "Title", "Subject", "Publisher"}));
    EXPECT_EQ(frame->clbFields->ItemIndex(), 0);
    EXPECT_TRUE(frame->clbFields->Checked(0));
    EXPECT_EQ(frame->clbFields->Items()->item(0)->data(Qt::UserRole).toByteArray(), "author");
    EXPECT_FALSE(frame->btnUp->isEnabled());
    frame->btnDown->click();
    frame->btnDown->click();
    frame->btnDown->click();
    EXPECT_EQ(Order(), QStringList({"Title", "Subject", "Publisher", "Author"}));
    EXPECT_EQ(frame->clbFields->ItemIndex(), 3);
    EXPECT_FALSE(frame->btnDown->isEnabled());
    EXPECT_TRUE(frame->clbFields->Checked(3));
}

TEST_F(FieldsSetupTest, ADropMovesTheItemToTheRowUnderItOrToTheEndBelowTheLast)
{
    // Publisher (item 3) dropped on row 1 goes to row 1, pushes Author and Subject down one, and
    // becomes the selection.
    Drop(3, RowCentre(1));
    EXPECT_EQ(Order(), QStringList({"Title", "Publisher", "Author", "Subject"}));
    EXPECT_EQ(frame->clbFields->ItemIndex(), 1);

    // Two pixels above the viewport's bottom edge; the ASSERT makes sure no row lies there, so the
    // drop below takes the past-the-end branch.
    const QPoint belowLast(RowCentre(3).x(), frame->clbFields->viewport()->height() - 2);
    ASSERT_FALSE(frame->clbFields->indexAt(belowLast).isValid());
    Drop(0, belowLast);
    EXPECT_EQ(Order(), QStringList({"Publisher", "Author", "Subject", "Title"}));
    EXPECT_EQ(frame->clbFields->ItemIndex(), 3);
    EXPECT_FALSE(frame->btnDown->isEnabled());
    EXPECT_TRUE(frame->clbFields->Checked(1)); // Author kept its mark

    // A drag that carries no item index is no drag of the list.
    QMimeData text;
    text.setText("Title");
    TItemIdxDragObj source;
    EXPECT_FALSE(TItemIdxDragObj::FromMimeData(&text, source));

    // The list's viewport takes the drop of a drag it accepted.
    std::unique_ptr<QMimeData> data(TItemIdxDragObj{3}.ToMimeData());
    // Item 3 is Title in the order Publisher, Author, Subject, Title; dropped over row 0 it gives
    // Title, Publisher, Author, Subject. The drag-enter must be accepted before the viewport acts
    // on the drop.
    QDragEnterEvent enter(RowCentre(0), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame->clbFields->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(RowCentre(0)), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame->clbFields->viewport(), &drop);
    EXPECT_EQ(Order(), QStringList({"Title", "Publisher", "Author", "Subject"}));
}
