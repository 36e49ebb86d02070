// The schedule window over a settings file of its own: what it shows of the
// saved schedule, OK saving and Cancel throwing the changes away, and its
// controls named and reached by Tab in order.

#include "import/schedule/ScheduleForm.h"

#include "common/TestContext.h"
#include "shared/ini/IniFilesW.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Fixture giving each test a settings file inside its own temporary directory, so saved schedule
// values never carry over between tests; t supplies the program context that every form is built
// with.
class ScheduleFormTest : public ::testing::Test
{
protected:
    QString settingsFile() const { return dir.path() + "/Zelvor.ini"; }

    // Writes section, key and value triples to disk before a form is made; the tests build the
    // form only after saving, because it shows what it finds in the file.
    void Save(const QList<IniValue>& values)
    {
        TIniFileW ini(settingsFile());
        ini.WriteStrings(values);
    }
    // Reads one [Import] key back from disk, with "none" for a key never written, so a test can
    // tell a key left alone by Cancel apart from one written as 0.
    QString Saved(const QString& key) const { return TIniFileW(settingsFile()).ReadString("Import", key, "none"); }

    // Finds a child control by its object name; a wrong name records a failure that carries the
    // name, and the test goes on.
    template <class T> T* Control(TScheduleForm& form, const char* name)
    {
        T* control = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    QTemporaryDir dir;
    TestContext t;
};

TEST_F(ScheduleFormTest, ShowsTheSavedScheduleAndKeepsTheListsOfAnUncheckedGroupOff)
{
    // ScheduleStop is not saved, so the stop group starts unchecked; stop hour 24 lies beyond the
    // 24 items 0 to 23.
    Save({{"Import", "ScheduleStart", "1"},
          {"Import", "ScheduleStartHour", "9"},
          {"Import", "ScheduleStartMin", "30"},
          // No such item: the list keeps its first one.
          {"Import", "ScheduleStopHour", "24"},
          {"Import", "ScheduleStopMin", "05"}});
    TScheduleForm form(t.context, settingsFile());
    EXPECT_TRUE(form.StartEnabled());
    EXPECT_FALSE(form.StopEnabled());
    EXPECT_EQ(form.StartHour(), 9);
    EXPECT_EQ(form.StartMin(), 30);
    // The stored "05" also leaves the minute list at its first item, so the saved text has to
    // equal an item's text exactly.
    EXPECT_EQ(form.StopHour(), 0);
    EXPECT_EQ(form.StopMin(), 0);
    EXPECT_EQ(Control<QComboBox>(form, "cbStartHour")->count(), 24);
    EXPECT_EQ(Control<QComboBox>(form, "cbStopMin")->count(), 60);
    // Each list follows its group's check box: start is checked, so its lists are on; stop is not,
    // so its lists are off.
    EXPECT_TRUE(Control<QComboBox>(form, "cbStartMin")->isEnabled());
    EXPECT_FALSE(Control<QComboBox>(form, "cbStopHour")->isEnabled());
    // One click on the stop box turns on both of its lists together.
    Control<QCheckBox>(form, "cbStop")->click();
    EXPECT_TRUE(Control<QComboBox>(form, "cbStopHour")->isEnabled());
    EXPECT_TRUE(Control<QComboBox>(form, "cbStopMin")->isEnabled());
}

TEST_F(ScheduleFormTest, CancelRestoresTheSavedTimesAndOkSavesThem)
{
    Save(
        {{"Import", "ScheduleStart", "1"}, {"Import", "ScheduleStartHour", "9"}, {"Import", "ScheduleStartMin", "30"}});
    TScheduleForm form(t.context, settingsFile());

    form.open();
    Control<QComboBox>(form, "cbStartHour")->setCurrentText("7");
    Control<QCheckBox>(form, "cbStop")->click();
    Control<QComboBox>(form, "cbStopHour")->setCurrentText("18");
    // Cancel hides the window, puts every control back to the saved values and writes nothing, so
    // ScheduleStop is still absent from the file.
    Control<QPushButton>(form, "bnCancel")->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.StartHour(), 9);
    EXPECT_FALSE(form.StopEnabled());
    EXPECT_EQ(form.StopHour(), 0);
    EXPECT_EQ(Saved("ScheduleStartHour"), "9");
    EXPECT_EQ(Saved("ScheduleStop"), "none");

    form.open();
    EXPECT_EQ(form.StartHour(), 9); // shown again as saved
    Control<QComboBox>(form, "cbStartMin")->setCurrentText("45");
    Control<QCheckBox>(form, "cbStop")->click();
    Control<QComboBox>(form, "cbStopHour")->setCurrentText("18");
    // OK writes all six keys, including the stop minute left at its first item, which is written
    // as "0".
    Control<QPushButton>(form, "bnOK")->click();
    EXPECT_EQ(Saved("ScheduleStart"), "1");
    EXPECT_EQ(Saved("ScheduleStop"), "1");
    EXPECT_EQ(Saved("ScheduleStartHour"), "9");
    EXPECT_EQ(Saved("ScheduleStartMin"), "45");
    EXPECT_EQ(Saved("ScheduleStopHour"), "18");
    EXPECT_EQ(Saved("ScheduleStopMin"), "0");
    // A window made later shows what was saved.
    TScheduleForm again(t.context, settingsFile());
    EXPECT_TRUE(again.StopEnabled());
    EXPECT_EQ(again.StartMin(), 45);
    EXPECT_EQ(again.StopHour(), 18);
}

TEST_F(ScheduleFormTest, TabReachesEveryControlInOrder)
{
    Save({{"Import", "ScheduleStart", "1"}, {"Import", "ScheduleStop", "1"}});
    TScheduleForm form(t.context, settingsFile());
    // Tab moves focus only in a shown, exposed and active window, so the form is shown and
    // activated before the first control gets focus.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    Control<QCheckBox>(form, "cbStart")->setFocus();
    QStringList order;
    // Eight presses for eight controls; an empty name in the list means that no widget had focus
    // at that step.
    for (int i = 0; i < 8; ++i) {
        order.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, QStringList({"cbStart", "cbStartHour", "cbStartMin", "cbStop", "cbStopHour", "cbStopMin", "bnOK",
                                  "bnCancel"}));
}

} // namespace
