#include "recorder/PopupResultForm.h"

#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/devices/RemovableMedia.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/FormLanguage.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

constexpr int CornerGap = 20;

// A card's mount path as the job carries it ("/media/u/CARD/") and as the
// mount table has it ("/media/u/CARD") compare alike.
QString MountKey(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

} // namespace

TPopupResultForm::TPopupResultForm(ProgramContext& context, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FContext(context)
{
    setObjectName(QStringLiteral("PopupResultForm"));
    // Named by what it is: the job window is "Zelvor Recorder".
    setWindowTitle(QString::fromUtf8("Результат записи"));
    resize(342, 145);
    // A result comes while the librarian works in another window, which
    // keeps the keyboard; a screen reader reads the result out as the
    // window shows (see SpeakResult).
    setAttribute(Qt::WA_ShowWithoutActivating);
    MarkAsNotification(this);

    lblRemoveDisk = new QLabel(QString::fromUtf8("  ИЗВЛЕКИТЕ СЪЕМНЫЙ НОСИТЕЛЬ"), this);
    lblRemoveDisk->setObjectName(QStringLiteral("lblRemoveDisk"));
    lblRemoveDisk->setFixedHeight(49);
    lblRemoveDisk->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblRemoveDisk->setStyleSheet(QStringLiteral("QLabel { color: blue; font-weight: bold; font-size: 12px; }"));

    auto makeAction = [this](const char* name, const char* text, QStyle::StandardPixmap icon) {
        auto* action = new QAction(style()->standardIcon(icon), QString::fromUtf8(text), this);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(action->text());
        addAction(action);
        return action;
    };
    actPrev = makeAction("actPrev", "Предыдущий результат", QStyle::SP_ArrowBack);
    actNext = makeAction("actNext", "Следующий результат", QStyle::SP_ArrowForward);
    actCloseWnd = makeAction("actCloseWnd", "Закрыть результат", QStyle::SP_DialogCloseButton);
    connect(actPrev, &QAction::triggered, this, &TPopupResultForm::actPrevExecute);
    connect(actNext, &QAction::triggered, this, &TPopupResultForm::actNextExecute);
    connect(actCloseWnd, &QAction::triggered, this, &TPopupResultForm::actCloseWndExecute);
    // Esc and Return close the result shown, as they close a box.
    actCloseWnd->setShortcuts(
        {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    actCloseWnd->setShortcutContext(Qt::WindowShortcut);

    auto makeButton = [this](const char* name, QAction* action) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setDefaultAction(action);
        button->setFixedSize(28, 28);
        button->setAutoRaise(true);
        // Reached by Tab like every control, not only by the mouse.
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAccessibleName(action->text());
        return button;
    };
    btnPrev = makeButton("btnPrev", actPrev);
    btnNext = makeButton("btnNext", actNext);
    btnCloseWnd = makeButton("btnCloseWnd", actCloseWnd);

    mmoMessage = new TAccTntMemo(this);
    mmoMessage->setObjectName(QStringLiteral("mmoMessage"));
    mmoMessage->setReadOnly(true);
    // The bar comes with more results than the pop-up has lines for.
    mmoMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mmoMessage->SetAccessibleName(lblRemoveDisk->text().trimmed());

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 4, 0);
    top->addWidget(lblRemoveDisk, 1);
    top->addWidget(btnPrev, 0, Qt::AlignTop);
    top->addWidget(btnNext, 0, Qt::AlignTop);
    top->addWidget(btnCloseWnd, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addWidget(mmoMessage, 1);

    // The message first, then the buttons in their row's order.
    setTabOrder(mmoMessage, btnPrev);
    setTabOrder(btnPrev, btnNext);
    setTabOrder(btnNext, btnCloseWnd);

    connect(&FMediaTimer, &QTimer::timeout, this, &TPopupResultForm::CheckMedia);
    Localize();
    PlaceWindow();
    UpdateActions();
}

void TPopupResultForm::Localize()
{
    ApplyLanguage(GetDefaultLanguage(), QString(), GetLanguageFilePath(), this);
    // The buttons and the message are named by the texts just put on.
    for (QToolButton* button : {btnPrev, btnNext, btnCloseWnd})
        button->setAccessibleName(button->defaultAction()->text());
    mmoMessage->SetAccessibleName(lblRemoveDisk->text().trimmed());
    SpeakResult();
}

void TPopupResultForm::SpeakResult()
{
    // The window's description is what a screen reader reads of a
    // notification besides its name: the request and the result shown.
    const QString result = mmoMessage->toPlainText();
    QString text = lblRemoveDisk->text().trimmed();
    if (!result.isEmpty())
        text += QStringLiteral(". ") + QString(result).replace(u'\n', QStringLiteral(", "));
    setAccessibleDescription(text);
}

void TPopupResultForm::PlaceWindow()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = frameGeometry().size();
    move(area.x() + area.width() - size.width() - CornerGap, area.y() + area.height() - size.height() - CornerGap);
}

void TPopupResultForm::AddResult(const QString& text, const TRecordParameters& job)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (FResults.isEmpty())
        StartMediaWatch();
    FResults.append({text, job});
    if (FItemIndex == -1)
        ShowResult(0);
    UpdateActions();
    if (!isVisible()) {
        // The language may have changed since the last result.
        Localize();
        PlaceWindow();
        show();
        // Again with the frame, which the window system adds once it shows.
        PlaceWindow();
    }
    raise();
}

void TPopupResultForm::ShowResult(int n)
{
    if (n < 0 || n >= FResults.size())
        throw ZelvorError(QStringLiteral("Index is out of bounds"));
    FItemIndex = n;
    mmoMessage->setPlainText(FResults.at(n).Text);
    SpeakResult();
    UpdateActions();
}

void TPopupResultForm::actPrevExecute()
{
    if (FItemIndex > 0)
        ShowResult(FItemIndex - 1);
}

void TPopupResultForm::actNextExecute()
{
    if (FItemIndex >= 0 && FItemIndex < FResults.size() - 1)
        ShowResult(FItemIndex + 1);
}

void TPopupResultForm::actCloseWndExecute()
{
    if (FItemIndex >= 0 && FItemIndex < FResults.size())
        FResults.removeAt(FItemIndex);
    if (FResults.isEmpty())
        ClearAndHide();
    else
        ShowResult(0);
}

void TPopupResultForm::ClearAndHide()
{
    FItemIndex = -1;
    mmoMessage->clear();
    SpeakResult();
    FMediaTimer.stop();
    UpdateActions();
    hide();
}

void TPopupResultForm::UpdateActions()
{
    actPrev->setEnabled(!FResults.isEmpty() && FItemIndex > 0);
    actNext->setEnabled(!FResults.isEmpty() && FItemIndex < FResults.size() - 1);
}

QSet<QString> TPopupResultForm::MountedMedia() const
{
    QSet<QString> paths;
    for (const RemovableCard& card : FContext.RemovableMedia().ListRemovableDrives()) {
        if (card.MediumPresent && !card.MountPath.isEmpty())
            paths.insert(MountKey(card.MountPath));
    }
    return paths;
}

void TPopupResultForm::StartMediaWatch()
{
    try {
        FLastMounted = MountedMedia();
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionText(e));
        FLastMounted.clear();
    }
    FMediaTimer.start(MediaCheckIntervalMs);
}

void TPopupResultForm::CheckMedia()
{
    try {
        const QSet<QString> mounted = MountedMedia();
        // Only a card that went away drops results: a result whose card was
        // out before it arrived stays until the next removal.
        const bool removed = !(FLastMounted - mounted).isEmpty();
        FLastMounted = mounted;
        if (removed)
            DropResultsOfRemovedMedia();
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionText(e));
    }
}

void TPopupResultForm::DropResultsOfRemovedMedia()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (FResults.isEmpty())
        return;
    const QString shown = FItemIndex >= 0 ? FResults.at(FItemIndex).Text : QString();
    const QSet<QString> mounted = MountedMedia();
    for (qsizetype i = FResults.size() - 1; i >= 0; --i) {
        const QString drive = MountKey(FResults.at(i).Job.Drive);
        if (drive.isEmpty() || !mounted.contains(drive))
            FResults.removeAt(i);
    }
    FItemIndex = -1;
    if (FResults.isEmpty()) {
        ClearAndHide();
        return;
    }
    int show = 0;
    for (int i = 0; i < FResults.size(); ++i) {
        if (FResults.at(i).Text.compare(shown, Qt::CaseInsensitive) == 0) {
            show = i;
            break;
        }
    }
    ShowResult(show);
}
