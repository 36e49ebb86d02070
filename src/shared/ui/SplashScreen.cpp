/*
 * Builds and drives the start-up splash window: one global TSplashScreen, held by a guarded
 * pointer, that the free Splash* procedures reach, carrying reports from other threads into the
 * GUI thread first. AddLine stacks a picture-and-text row below the top rule and pushes the bottom
 * rule, the status and the window height down once the rows reach them. SetStatus swaps the status
 * picture and text under the bottom rule. An application-wide event filter hides the splash while
 * a program dialog is shown and brings it back once every such window has gone. Lines or a status
 * made from a language key remember that key, so Retranslate can reword them.
 */
#include "shared/ui/SplashScreen.h"

#include "shared/lang/LocalizedTexts.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>

namespace
{

// Pixels between stacked rows, rules, pictures and texts, and the margin kept below the status
// line when the window grows.
constexpr int gap = 5;
// Edge of the square pictures taken from icon lists and of the drawn application icon.
constexpr int iconSize = 16;
// The property of a label whose text is the text of a key.
constexpr char textKeyProperty[] = "SplashTextKey";

// As a QPointer this reads null once the window has been deleted, and that null is what every free
// procedure checks before it touches the window.
QPointer<TSplashScreen> splash;

// The splash picture behind the window: the widget draws it at its top left
// and fills the rest (when the window grows) with the picture's bottom colour.
class SplashImage : public QWidget
{
public:
    // The picture is drawn once here and kept, so paintEvent only copies it.
    explicit SplashImage(QWidget* parent) : QWidget(parent), FPicture(TSplashScreen::SplashPicture()) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // This is the same colour as the gradient's bottom stop in SplashPicture, so a window
        // stretched by AddLine or SetStatus shows no seam below the picture.
        p.fillRect(rect(), QColor(18, 32, 58));
        p.drawPixmap(0, 0, FPicture);
    }

private:
    QPixmap FPicture;
};

int bottomOf(const QWidget* w)
{
    // Lower edge in parent coordinates, used to place each widget gap pixels below the one above
    // it.
    return w->y() + w->height();
}

// Reports from another thread go to the GUI thread.
template <class F> void inGuiThread(F&& f)
{
    // With no application object there is no GUI thread to post to, so the report is dropped.
    if (!qApp)
        return;
    // On the GUI thread the work runs at once, so the window changes before the call returns; from
    // another thread it is queued on qApp and runs when the GUI thread next processes events.
    if (QThread::currentThread() == qApp->thread())
        f();
    else
        QMetaObject::invokeMethod(qApp, std::forward<F>(f), Qt::QueuedConnection);
}

QPixmap fromList(const QList<QIcon>& imageList, int index)
{
    // An index outside the list gives a null pixmap, which AddLine and SetStatus treat as a
    // picture of size 0 x 0.
    if (index < 0 || index >= imageList.size())
        return QPixmap();
    return imageList.at(index).pixmap(iconSize, iconSize);
}

} // namespace

SplashRule::SplashRule(QWidget* parent) : QWidget(parent) {}

void SplashRule::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A band 2 pixels high in the middle of the widget: for the 17-pixel rules, 17 / 2 - 1 = 7, so
    // it covers rows 7 and 8.
    p.fillRect(QRect(0, height() / 2 - 1, width(), 2), Qt::gray);
}

TSplashScreen::TSplashScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SplashScreen"));
    setWindowTitle(QStringLiteral("Varnholt Zelvor"));
    // Showing without activation leaves the keyboard focus where the start-up put it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(520, 479);
    // Filtering the events of every object in the application lets eventFilter see the Show and
    // Hide of each other window.
    qApp->installEventFilter(this);

    Image1 = new SplashImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // Covers the whole client area; it is set to rect() again whenever the window grows.
    Image1->setGeometry(rect());

    LineTop = new SplashRule(this);
    LineTop->setObjectName(QStringLiteral("LineTop"));
    // LineTop fixes where the progress rows begin; LineBottom is only a starting place and moves
    // down once the rows reach it.
    LineTop->setGeometry(8, 312, 505, 17);
    LineBottom = new SplashRule(this);
    LineBottom->setObjectName(QStringLiteral("LineBottom"));
    LineBottom->setGeometry(7, 432, 505, 17);

    StatusImage = new QLabel(this);
    StatusImage->setObjectName(QStringLiteral("StatusImage"));
    MarkAccessibleDecoration(StatusImage);
    // A placeholder status picture, which the first SetStatus deletes and replaces.
    StatusImage->setGeometry(8, 448, 22, 24);

    lbStatus = new AccStatusLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    lbStatus->setTextFormat(Qt::PlainText);
    QFont font = lbStatus->font();
    font.setItalic(true);
    lbStatus->setFont(font);
    lbStatus->setStyleSheet(QStringLiteral("color: white;"));
    lbStatus->move(32, 454);

    for (QWidget* decoration : {Image1, static_cast<QWidget*>(LineTop), static_cast<QWidget*>(LineBottom)})
        MarkAccessibleDecoration(decoration);

    // Centred on the primary screen's available area; with no screen the window keeps its default
    // position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QPixmap TSplashScreen::SplashPicture()
{
    // Same size as the window the constructor creates, so the picture fills it exactly until the
    // window grows.
    QPixmap picture(520, 479);
    QPainter p(&picture);
    QLinearGradient gradient(0, 0, 0, picture.height());
    gradient.setColorAt(0, QColor(40, 78, 130));
    gradient.setColorAt(1, QColor(18, 32, 58));
    p.fillRect(picture.rect(), gradient);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPointSize(28);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 90, picture.width(), 80), Qt::AlignCenter, QStringLiteral("Varnholt Zelvor"));
    return picture;
}

bool TSplashScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Only Show and Hide matter; returning false everywhere lets every event reach its target
    // unchanged.
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
        return false;
    auto* window = qobject_cast<QWidget*>(watched);
    // Child widgets and the splash itself are skipped: only other top-level windows can cover it.
    if (!window || window == this || !window->isWindow())
        return false;
    if (event->type() == QEvent::Show) {
        // The show event comes before the window is on screen: the splash
        // is gone before the dialog appears.
        const bool dialog = window->windowType() == Qt::Dialog || window->isModal();
        // The first covering dialog while the splash is visible is recorded and the splash hides;
        // FSteppedAside marks that this filter hid it, so a splash hidden any other way is never
        // shown again from here.
        if (dialog && isVisible()) {
            FCovering.append(window);
            FSteppedAside = true;
            hide();
        } else if (dialog && FSteppedAside && !FCovering.contains(window)) {
            FCovering.append(window);
        }
        return false;
    }
    // Only the Hide of a recorded window counts; removeAll returns how many entries it removed.
    if (FCovering.removeAll(window) > 0)
        comeBackWhenUncovered();
    return false;
}

void TSplashScreen::comeBackWhenUncovered()
{
    // Later: a box that hands over to a window (Yes opening the settings)
    // shows that window before the splash could come between them.
    QTimer::singleShot(0, this, [this] {
        // Entries whose window has been deleted (the QPointer reads null) or is hidden by now no
        // longer cover the splash.
        FCovering.removeIf([](const QPointer<QWidget>& window) { return !window || !window->isVisible(); });
        // The splash stays hidden while any covering window remains, when this filter did not hide
        // it, or when it is no longer the current splash, for example after ReleaseSplashScreen.
        if (!FCovering.isEmpty() || !FSteppedAside || SplashScreen() != this)
            return;
        FSteppedAside = false;
        show();
    });
}

void TSplashScreen::pump()
{
    // Schedules a repaint, which the processEvents below then carries out.
    update();
    // The start-up runs in the GUI thread before the event loop; this lets the
    // window paint between its steps.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TSplashScreen::AddLine(const QString& text, const QPixmap& graphic)
{
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: white;"));
    label->adjustSize();

    // The first row starts gap pixels below LineTop, at 312 + 17 + 5 = 334 with the initial
    // geometry; each later row starts below the previous row's picture box, which is at least as
    // tall as its text.
    const int top = FLines.isEmpty() ? bottomOf(LineTop) + gap : bottomOf(FLines.last().Image) + gap;
    auto* image = new QLabel(this);
    MarkAccessibleDecoration(image);
    image->setPixmap(graphic);
    image->setAlignment(Qt::AlignCenter);
    // A null picture counts as 0 x 0, so the row is only as tall as its text.
    QSize size = graphic.isNull() ? QSize(0, 0) : graphic.size();
    // A picture lower than its text is centred on the text's height.
    if (size.height() < label->height())
        size.setHeight(label->height());
    // The picture column starts gap pixels right of LineTop's left edge: 8 + 5 = 13 at first.
    image->setGeometry(LineTop->x() + gap, top, size.width(), size.height());
    // The text is centred on the picture box; the box is never lower than the text, so the offset
    // is zero or more.
    label->move(label->x(), image->y() + (image->height() - label->height()) / 2);

    FLines.append(SplashLine{label, image});
    // The splash never has the focus: the status line speaks each start-up
    // step, so the librarian hears how far the start has come.
    lbStatus->SetSpokenText(text);

    // Every text starts at one column, right of the widest picture.
    int widest = 0;
    // The widest picture of all rows is taken, so a newly added wider picture moves every earlier
    // text right as well.
    for (const SplashLine& line : std::as_const(FLines))
        widest = qMax(widest, line.Image->width());
    // Every picture starts at the same x, so all texts line up: with pictures 16 and 0 wide, each
    // text starts at 13 + 16 + 5 = 34.
    for (const SplashLine& line : std::as_const(FLines))
        line.Label->move(image->x() + widest + gap, line.Label->y());

    const int lineBottom = qMax(bottomOf(image), bottomOf(label));
    // Only when the new row comes within gap pixels of LineBottom do the rule, the status row and,
    // if needed, the window move down. For example, a row ending at 430 gives 435 > 432, so
    // LineBottom moves to 435 and the status picture to 435 + 17 + 5 = 457.
    if (lineBottom + gap > LineBottom->y()) {
        LineBottom->move(LineBottom->x(), lineBottom + gap);
        StatusImage->move(StatusImage->x(), bottomOf(LineBottom) + gap);
        lbStatus->move(lbStatus->x(), StatusImage->y() + (StatusImage->height() - lbStatus->height()) / 2);
        // The window only grows, never shrinks.
        if (height() < bottomOf(StatusImage) + gap)
            resize(width(), bottomOf(StatusImage) + gap);
        // The background widget is stretched to the new size, and SplashImage fills the extra area
        // with the bottom colour.
        Image1->setGeometry(rect());
    }
    // Children created under a window that is already shown stay hidden until they are shown
    // explicitly.
    label->show();
    image->show();
    // Paints this step at once, since no event loop is running yet to do it.
    pump();
}

void TSplashScreen::SetStatus(const QString& text, const QPixmap& graphic)
{
    // A fresh picture label is made each time; the old one is deleted below, after the new one has
    // its place.
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("StatusImage"));
    MarkAccessibleDecoration(image);
    image->setPixmap(graphic);
    image->setAlignment(Qt::AlignCenter);
    QSize size = graphic.isNull() ? QSize(0, 0) : graphic.size();

    lbStatus->setText(text);
    // A plain-text status drops any remembered key, so Retranslate leaves it alone; the keyed
    // SplashSetStatus sets the key again right after this call.
    lbStatus->setProperty(textKeyProperty, QVariant());
    lbStatus->SetSpokenText(text);
    // The label is sized first, so its height is known before the picture box is sized against it.
    lbStatus->adjustSize();
    if (size.height() < lbStatus->height())
        size.setHeight(lbStatus->height());
    // The status row sits gap pixels below LineBottom, at its current position.
    image->setGeometry(LineTop->x() + gap, bottomOf(LineBottom) + gap, size.width(), size.height());
    delete StatusImage;
    StatusImage = image;
    lbStatus->move(image->x() + image->width() + gap, image->y() + (image->height() - lbStatus->height()) / 2);
    // As in AddLine, the window and its background only grow.
    if (height() < bottomOf(image) + gap) {
        resize(width(), bottomOf(image) + gap);
        Image1->setGeometry(rect());
    }
    image->show();
    pump();
}

void TSplashScreen::Retranslate(const LocalizedTexts& texts)
{
    for (const SplashLine& line : std::as_const(FLines)) {
        // Only lines made through the keyed SplashAddLine carry a key; lines given plain text keep
        // their wording.
        const QString key = line.Label->property(textKeyProperty).toString();
        if (!key.isEmpty()) {
            line.Label->setText(texts.Text(key));
            // Only the size follows the new wording: positions are not recomputed, so the text
            // column stays where AddLine put it.
            line.Label->adjustSize();
        }
    }
    const QString key = lbStatus->property(textKeyProperty).toString();
    if (!key.isEmpty()) {
        lbStatus->setText(texts.Text(key));
        // The status is announced again in the new language.
        lbStatus->SetSpokenText(lbStatus->text());
        lbStatus->adjustSize();
    }
    update();
}

TSplashScreen* SplashScreen()
{
    return splash.data();
}

void CreateSplashScreen()
{
    // A second call while the splash exists does nothing.
    if (splash)
        return;
    splash = new TSplashScreen;
    // With WA_DeleteOnClose, closing the window also frees it.
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    // Lets the window appear before the start-up goes on in the GUI thread.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ReleaseSplashScreen()
{
    if (!splash)
        return;
    // The window is hidden at once and deleted later by the event loop; clearing the pointer
    // straight away turns every later procedure, and any report still queued, into a no-op.
    splash->hide();
    splash->deleteLater();
    splash.clear();
}

void SplashAddLine(const QString& text, const QPixmap& graphic)
{
    // Text and picture are captured by value, so the queued call does not depend on the caller's
    // objects; splash is tested again when the call runs, because the window may have been
    // released in the meantime.
    inGuiThread([text, graphic] {
        if (splash)
            splash->AddLine(text, graphic);
    });
}

void SplashAddLineFromList(const QString& text, const QList<QIcon>& imageList, int index)
{
    SplashAddLine(text, fromList(imageList, index));
}

void SplashSetStatus(const QString& text, const QPixmap& graphic)
{
    inGuiThread([text, graphic] {
        if (splash)
            splash->SetStatus(text, graphic);
    });
}

void SplashAddLine(const LocalizedTexts& texts, const QString& key, const QPixmap& graphic)
{
    // This runs directly, without the hand-over to the GUI thread, so it must be called on that
    // thread.
    if (!splash)
        return;
    splash->AddLine(texts.Text(key), graphic);
    // AddLine has just appended, so last() is this line; the stored key lets SplashRetranslate
    // reword it.
    splash->Lines().last().Label->setProperty(textKeyProperty, key);
}

void SplashSetStatus(const LocalizedTexts& texts, const QString& key, const QPixmap& graphic)
{
    if (!splash)
        return;
    splash->SetStatus(texts.Text(key), graphic);
    // The key is set after SetStatus because SetStatus clears it.
    splash->lbStatus->setProperty(textKeyProperty, key);
}

void SplashRetranslate(const LocalizedTexts& texts)
{
    if (splash)
        splash->Retranslate(texts);
}

void SplashSetStatusFromList(const QString& text, const QList<QIcon>& imageList, int index)
{
    SplashSetStatus(text, fromList(imageList, index));
}

QPixmap ApplicationIconPixmap()
{
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon.pixmap(iconSize, iconSize);
    // Without a window icon, a 16-pixel orange disc with a white outline is drawn on a transparent
    // ground.
    QPixmap pixmap(iconSize, iconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(230, 160, 40));
    p.setPen(Qt::white);
    p.drawEllipse(1, 1, iconSize - 2, iconSize - 2);
    return pixmap;
}
