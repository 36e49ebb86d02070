// Every window whole at its default size: each window of the table, shown
// offscreen in each language of the shipped language file with its lists
// filled, in the platform's font and in a larger desktop font, looked at on
// each of its pages as it opens, before anyone drags an edge. A fault is
// - a label, button, check box, radio button, group caption or tab whose
//   text is wider or taller than the part of it the window shows (cut by its
//   own size or by a parent that is too small);
// - a list, table or tree whose columns are wider than its viewport, or a
//   column narrower than its caption, unless the list is one that is meant
//   to scroll sideways (named below);
// - a scroll bar that shows with nothing to scroll.
// Texts are measured in the fonts of the machine the test runs on, as they
// are drawn there, so the test holds whatever fonts it finds; only column
// captions, whose margins styles draw differently, may overrun by a few
// pixels. Each fault names the page, the control and, in the test's name,
// the window and the language.

#include "WindowTable.h"

#include "common/TestContext.h"
#include "common/WhenModal.h"
#include "main/RollOutPanel.h"
#include "main/ZLVMainForm.h"
#include "shared/base/Paths.h"
#include "shared/lang/MessageText.h"
#include "shared/ui/WidgetPromptService.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>

#include <ostream>
#include <string>

// The window's name in gtest's messages (AccessibilityWalk_test).
void PrintTo(const QString& text, std::ostream* os);

namespace
{

// A text is measured as it is drawn, in the font it is drawn in, so a label
// or button must show all of it: one pixel less turns an "o" into a "c".
// Column captions sit between margins that styles draw differently, and a
// pane's height comes from a splitter that rounds: those may be off by a few
// pixels.
constexpr int Slack = 3;

// Lists meant to scroll sideways, by name: none so far. Every other list
// shows all its columns at the window's default size.
const QStringList& ListsThatScroll()
{
    static const QStringList names = {};
    return names;
}

// The text a control shows: without the "&" that marks its shortcut key.
QString ShownText(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// The width of Text as drawn with its shortcut letter underlined: the
// underline splits the line into runs, so the letters on either side of the
// shortcut letter are not kerned against it as a plain measure of the whole
// line kerns them ("To" measured kerned is drawn a pixel or two wider).
int DrawnWidth(const QFont& font, const QString& text)
{
    // Fractions of a pixel add up over the runs: rounded once, at the end.
    const QFontMetricsF metrics(font);
    qreal width = 0;
    for (const QString& line : text.split(u'\n')) {
        qsizetype mark = -1;
        for (qsizetype i = 0; i + 1 < line.size(); ++i) {
            if (line[i] != u'&')
                continue;
            if (line[i + 1] != u'&') {
                mark = i;
                break;
            }
            ++i;
        }
        if (mark < 0) {
            width = qMax(width, metrics.horizontalAdvance(ShownText(line)));
            continue;
        }
        width = qMax(width, metrics.horizontalAdvance(ShownText(line.left(mark))) +
                                metrics.horizontalAdvance(line.mid(mark + 1, 1)) +
                                metrics.horizontalAdvance(ShownText(line.mid(mark + 2))));
    }
    return int(std::ceil(width));
}

// How much wider Text is drawn than measured whole.
int DrawnExtra(const QFont& font, const QString& text)
{
    int measured = 0;
    for (const QString& line : ShownText(text).split(u'\n'))
        measured = qMax(measured, int(std::ceil(QFontMetricsF(font).horizontalAdvance(line))));
    return qMax(0, DrawnWidth(font, text) - measured);
}

class SizeWalk
{
public:
    explicit SizeWalk(QWidget* window) : FWindow(window) {}

    QStringList Faults;

    void Look(const QString& where)
    {
        FWhere = where;
        for (QWidget* w : FWindow->findChildren<QWidget*>()) {
            if (!ShownIn(w, FWindow) || scrolledContent(w))
                continue;
            if (auto* label = qobject_cast<QLabel*>(w))
                lookAtLabel(label);
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                lookAtButton(button);
            else if (auto* group = qobject_cast<QGroupBox*>(w))
                lookAtGroup(group);
            else if (auto* tabs = qobject_cast<QTabBar*>(w))
                lookAtTabs(tabs);
            if (auto* view = qobject_cast<QAbstractItemView*>(w))
                lookAtColumns(view);
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
                lookAtScrollBars(area);
        }
    }

private:
    void fault(const QWidget* w, const QString& what)
    {
        const QString line = FWhere + QStringLiteral(": ") + ControlName(w) + QStringLiteral(" ") + what;
        if (!Faults.contains(line))
            Faults.append(line);
    }

    // A control inside the scrolled content of a scroll area shows when
    // scrolled to; only its scroll bars are looked at.
    bool scrolledContent(const QWidget* w) const
    {
        for (const QWidget* p = w->parentWidget(); p && p != FWindow; p = p->parentWidget())
            if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
                area && p == area->viewport() && !qobject_cast<const QAbstractItemView*>(area))
                return true;
        return false;
    }

    // What shows of W: its rectangle cut by each parent up to the window.
    QSize shownSize(const QWidget* w) const
    {
        QRect shown(w->mapTo(FWindow, QPoint(0, 0)), w->size());
        for (const QWidget* p = w->parentWidget(); p && p != FWindow; p = p->parentWidget())
            shown &= QRect(p->mapTo(FWindow, QPoint(0, 0)), p->size());
        shown &= FWindow->rect();
        return shown.isValid() ? shown.size() : QSize(0, 0);
    }

    void cutText(const QWidget* w, const QString& text, int needWidth, int needHeight)
    {
        const QSize shown = shownSize(w);
        if (needWidth > shown.width() || needHeight > shown.height())
            fault(w, QStringLiteral("cuts \"%1\": it needs %2 x %3 pixels, shows %4 x %5")
                         .arg(text)
                         .arg(needWidth)
                         .arg(needHeight)
                         .arg(shown.width())
                         .arg(shown.height()));
    }

    void lookAtLabel(QLabel* label)
    {
        const QString text = label->text();
        if (text.trimmed().isEmpty() || !label->pixmap().isNull())
            return;
        // A text elided to fit is cut as well (no designed text ends in "…").
        if (text.contains(QChar(0x2026)))
            fault(label, QStringLiteral("shows \"%1\" elided").arg(text));
        if (label->wordWrap()) {
            // Wrapped at its width: every line within its height.
            cutText(label, text, 0, label->heightForWidth(label->width()));
        } else {
            // The text with the label's margins and indent; its shortcut
            // letter is underlined when it has a buddy to take the focus.
            const QSize need = label->minimumSizeHint();
            const int extra =
                label->buddy() && label->textFormat() != Qt::RichText ? DrawnExtra(label->font(), text) : 0;
            cutText(label, text, need.width() + extra, need.height());
        }
    }

    void lookAtButton(QAbstractButton* button)
    {
        const QString text = ShownText(button->text());
        if (text.trimmed().isEmpty())
            return;
        const QFontMetrics metrics(button->font());
        if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
            // The indicator, its gap and the text.
            cutText(button, text, button->sizeHint().width() + DrawnExtra(button->font(), button->text()),
                    metrics.height());
            return;
        }
        if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        if (qobject_cast<QTabBar*>(button->parentWidget()))
            return;
        // The text and its icon inside the button's frame.
        const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        int need = DrawnWidth(button->font(), button->text()) + 2 * frame;
        if (!button->icon().isNull())
            need += button->iconSize().width() + 4;
        cutText(button, text, need, metrics.height());
    }

    void lookAtGroup(QGroupBox* group)
    {
        const QString title = ShownText(group->title());
        if (title.trimmed().isEmpty())
            return;
        const QFontMetrics metrics(group->font());
        int need = metrics.horizontalAdvance(title) + metrics.horizontalAdvance(u' ');
        if (group->isCheckable())
            need += group->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, group) +
                    group->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, group);
        cutText(group, title, need, 0);
    }

    void lookAtTabs(QTabBar* tabs)
    {
        const QFontMetrics metrics(tabs->font());
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            const QRect rect = tabs->tabRect(i);
            const QString text = ShownText(tabs->tabText(i));
            if (!tabs->rect().contains(rect))
                fault(tabs, QStringLiteral("shows the tab \"%1\" only in part or not at all").arg(text));
            else if (metrics.horizontalAdvance(text) > rect.width() + Slack)
                fault(tabs, QStringLiteral("cuts the tab \"%1\"").arg(text));
        }
    }

    void lookAtColumns(QAbstractItemView* view)
    {
        QHeaderView* header = nullptr;
        if (auto* tree = qobject_cast<QTreeView*>(view))
            header = tree->header();
        else if (auto* table = qobject_cast<QTableView*>(view))
            header = table->horizontalHeader();
        if (!header || !view->model() || ListsThatScroll().contains(ControlName(view)))
            return;
        int hidden = 0;
        const int viewport = view->viewport()->width();
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (header->isSectionHidden(logical) || header->sectionSize(logical) == 0)
                continue;
            const int right = header->sectionViewportPosition(logical) + header->sectionSize(logical);
            if (right > viewport + Slack)
                ++hidden;
            if (!header->isVisible())
                continue;
            // The caption inside the section's margins (and its sort arrow).
            const QString caption = view->model()->headerData(logical, Qt::Horizontal).toString();
            const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            int need = QFontMetrics(header->font()).horizontalAdvance(caption) + 2 * margin;
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == logical)
                need += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + margin;
            if (!caption.isEmpty() && need > header->sectionSize(logical) + Slack)
                fault(view, QStringLiteral("cuts the caption \"%1\" of its column %2 (%3 of %4 pixels)")
                                .arg(caption)
                                .arg(logical)
                                .arg(header->sectionSize(logical))
                                .arg(need));
        }
        if (hidden > 0)
            fault(view, QStringLiteral("shows its columns only in part: %1 of them reach past its width of %2 "
                                       "pixels (they need %3)")
                            .arg(hidden)
                            .arg(viewport)
                            .arg(header->length()));
    }

    void lookAtScrollBars(QAbstractScrollArea* area)
    {
        for (const QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
            if (bar->isVisible() && bar->maximum() == bar->minimum())
                fault(area, QStringLiteral("shows a %1 scroll bar with nothing to scroll")
                                .arg(bar->orientation() == Qt::Horizontal ? QStringLiteral("horizontal")
                                                                          : QStringLiteral("vertical")));
    }

    QWidget* FWindow;
    QString FWhere;
};

// Window, language, and the point size of the desktop's font: the one the
// platform gives (0), and the larger one many desktops ship with.
struct Case {
    QString window;
    QString language;
    int points;
};

constexpr int LargeDesktopFont = 11;

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.window.toStdString() << ", " << c.language.toStdString();
    if (c.points > 0)
        *os << ", " << c.points << " pt";
}

class WindowSizes : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        // The settings of a first start: no saved geometry of another test.
        QFile::remove(GetSettingsFilePath());
        QFile::remove(GetStateFilePath());
        InstallLanguageFile(t.context);
        ChooseLanguage(t.context, GetParam().language);
        if (GetParam().points > 0) {
            QFont font = FPlatformFont;
            font.setPointSize(GetParam().points);
            QApplication::setFont(font);
        }
    }
    void TearDown() override
    {
        CloseWindow(window);
        QApplication::setFont(FPlatformFont);
    }

    TestContext t;
    Window window;

private:
    const QFont FPlatformFont = QApplication::font();
};

TEST_P(WindowSizes, EveryTextAndColumnShowsWholeAtTheDefaultSize)
{
    const auto& [name, language, points] = GetParam();
    window = WindowTable().at(name)(t.context);
    const QString failed = ShowFilled(window);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    QWidget* w = window.widget;
    // What the window lays out after its first showing.
    QTest::qWait(0);

    SizeWalk walk(w);
    walk.Look(QStringLiteral("as shown"));
    ForEachOtherPage(w, [&walk](const QString& where) { walk.Look(where); });
    EXPECT_TRUE(walk.Faults.isEmpty()) << name.toStdString() << " in " << language.toStdString()
                                       << (points > 0 ? " with a " + std::to_string(points) + " pt font" : "") << " at "
                                       << w->width() << " x " << w->height() << ", " << walk.Faults.size() << " cut:\n"
                                       << walk.Faults.join(u'\n').toStdString();
}

// The boxes of the slot questions, as the settings window, the record
// dialog and the main window put them up.
class BoxSizes : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        QFile::remove(GetSettingsFilePath());
        InstallLanguageFile(t.context);
        ChooseLanguage(t.context, QString::fromUtf8(GetParam()));
    }

    TestContext t;
};

TEST_P(BoxSizes, TheSlotQuestionsShowTheirTextsWhole)
{
    const std::vector<std::pair<QString, QVariantList>> questions = {
        {QStringLiteral("OptionsForm.Messages.InsertDiskIntoSlot"), {1, QStringLiteral("\n")}},
        {QStringLiteral("RecBucket.Messages.InsertDiskIntoSlot"), {1}},
        {QStringLiteral("RecBucket.Messages.InsertDiskOfTheReader"), {QString::fromUtf8("Иванова Анна Сергеевна"), 1}},
        {QStringLiteral("SlotAssignNeededText"), {}},
    };
    for (const auto& [key, args] : questions) {
        const QString text = MessageText(t.texts(), key, QString(), args);
        ASSERT_FALSE(text.trimmed().isEmpty()) << key.toStdString();
        WidgetPromptService prompts(QStringLiteral("Varnholt Zelvor"));
        QStringList faults;
        bool seen = false;
        WhenModal([&](QWidget* box) {
            seen = true;
            SizeWalk walk(box);
            walk.Look(key);
            faults = walk.Faults;
            qobject_cast<QDialog*>(box)->reject();
        });
        prompts.MessageDlg(text, TMsgDlgType::mtInformation, mbOK | mbCancel, mbOK);
        ASSERT_TRUE(seen) << key.toStdString();
        EXPECT_TRUE(faults.isEmpty()) << GetParam() << ", " << faults.size() << " cut:\n"
                                      << faults.join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, BoxSizes, ::testing::Values("English", "Русский"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "English" ? "English" : "Russian";
                         });

// The panes of the main window: a folded pane gives its room to the other
// list (to the details when that is folded too), so no grey area is left,
// and unfolding it takes the room back.
class PaneFolding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(GetSettingsFilePath());
        QFile::remove(GetStateFilePath());
        InstallLanguageFile(t.context);
        ChooseLanguage(t.context, QStringLiteral("English"));
    }
    void TearDown() override { CloseWindow(window); }

    // The part of the pane splitter that no pane fills.
    static int GreyArea(const QSplitter* splitter)
    {
        int filled = 0;
        for (int i = 0; i < splitter->count(); ++i)
            filled += splitter->widget(i)->height() + (i > 0 ? splitter->handleWidth() : 0);
        return splitter->height() - filled;
    }

    TestContext t;
    Window window;
};

TEST_F(PaneFolding, AFoldedPaneGivesItsRoomToTheOtherList)
{
    window = WindowTable().at(QStringLiteral("ZLVMainForm"))(t.context);
    ASSERT_TRUE(ShowFilled(window).isEmpty());
    QTest::qWait(0);
    auto* form = static_cast<TZLVMainForm*>(window.widget.data());
    QSplitter* splitter = form->PaneSplitter;
    RollOutPanel* catalogue = form->SimpleViewRollOut;
    RollOutPanel* bucket = form->SimpleViewBucketRollOut;
    const QList<int> before = splitter->sizes();
    ASSERT_EQ(GreyArea(splitter), 0);

    struct Fold {
        RollOutPanel* pane;
        RollOutPanel* other;
    };
    for (const Fold& fold : {Fold{catalogue, bucket}, Fold{bucket, catalogue}}) {
        const QString name = fold.pane->objectName();
        const int room = fold.pane->height() + fold.other->height();
        const int details = form->Splitter3->height();
        fold.pane->Collapse();
        QTest::qWait(0);
        EXPECT_LE(GreyArea(splitter), Slack) << name.toStdString() << " folded";
        EXPECT_EQ(fold.pane->height(), fold.pane->CollapsedHeight()) << name.toStdString();
        EXPECT_NEAR(fold.other->height(), room - fold.pane->height(), Slack) << name.toStdString();
        EXPECT_EQ(form->Splitter3->height(), details) << name.toStdString();
        // Both folded: the details take the room.
        fold.other->Collapse();
        QTest::qWait(0);
        EXPECT_LE(GreyArea(splitter), Slack) << "both folded";
        fold.other->Expand();
        fold.pane->Expand();
        QTest::qWait(0);
        EXPECT_LE(GreyArea(splitter), Slack) << name.toStdString() << " unfolded";
        EXPECT_EQ(splitter->sizes(), before) << name.toStdString();
    }
}

// The walk itself on a made-up window with one fault of each kind.
TEST(WindowSizesItself, FindsCutTextsColumnsAndIdleScrollBars)
{
    QWidget window;
    window.setObjectName(QStringLiteral("Made"));
    window.resize(400, 300);
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(300, 0, 90, 20);
    // Kerned "To" at its measured width: drawn with "T" underlined, it is
    // wider.
    auto* to = new QLabel(QStringLiteral("&To"), &window);
    to->setObjectName(QStringLiteral("lblTo"));
    to->setBuddy(edit);
    to->setGeometry(0, 0, to->minimumSizeHint().width(), 20);
    auto* whole = new QLabel(QStringLiteral("Whole"), &window);
    whole->setObjectName(QStringLiteral("lblWhole"));
    whole->setGeometry(0, 30, whole->minimumSizeHint().width() + 10, 20);
    auto* cut = new QCheckBox(QStringLiteral("A check box with a long text"), &window);
    cut->setObjectName(QStringLiteral("cbCut"));
    cut->setGeometry(0, 60, 60, 20);
    auto* list = new QTreeWidget(&window);
    list->setObjectName(QStringLiteral("lvWide"));
    list->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Author")});
    list->setColumnWidth(0, 300);
    list->setGeometry(0, 90, 200, 100);
    auto* memo = new QPlainTextEdit(&window);
    memo->setObjectName(QStringLiteral("mmoIdle"));
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setGeometry(210, 90, 180, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    SizeWalk walk(&window);
    walk.Look(QStringLiteral("made"));
    const QString faults = walk.Faults.join(u'\n');
    // Fonts without a kerning pair for "To" draw it as measured.
    const bool kerned = DrawnExtra(to->font(), to->text()) > 0;
    if (kerned) {
        EXPECT_TRUE(faults.contains(QStringLiteral("lblTo cuts"))) << faults.toStdString();
    }
    EXPECT_FALSE(faults.contains(QStringLiteral("lblWhole"))) << faults.toStdString();
    EXPECT_TRUE(faults.contains(QStringLiteral("cbCut cuts"))) << faults.toStdString();
    EXPECT_TRUE(faults.contains(QStringLiteral("lvWide shows its columns only in part"))) << faults.toStdString();
    EXPECT_TRUE(faults.contains(QStringLiteral("mmoIdle shows a vertical scroll bar with nothing to scroll")))
        << faults.toStdString();
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (int points : {0, LargeDesktopFont})
        for (const char* language : {"English", "Русский"})
            for (const auto& [name, maker] : WindowTable())
                cases.push_back({name, QString::fromUtf8(language), points});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowSizes, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             QString name = info.param.window;
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
                             return name.toStdString() +
                                    (info.param.language == QLatin1String("English") ? "_English" : "_Russian") +
                                    (info.param.points > 0 ? "_" + std::to_string(info.param.points) + "pt" : "");
                         });

} // namespace
