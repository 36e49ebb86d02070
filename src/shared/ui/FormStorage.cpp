#include "shared/ui/FormStorage.h"

#include "shared/base/Exceptions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QScreen>
#include <QThread>

namespace
{

// Reads one comma-separated integer from the front of Value; the text before
// the first "," (or the whole rest) is taken away with its comma.
int takeItem(QString& value, int defaultValue)
{
    const qsizetype comma = value.indexOf(QLatin1Char(','));
    const QString item = comma < 0 ? value : value.left(comma);
    value = comma < 0 ? QString() : value.mid(comma + 1);
    bool ok = false;
    const int number = item.trimmed().toInt(&ok);
    return ok ? number : defaultValue;
}

bool isSizeable(const QWidget* form)
{
    if (form->windowFlags() & Qt::MSWindowsFixedSizeDialogHint)
        return false;
    return form->minimumSize() != form->maximumSize();
}

QScreen* centringScreen(const QWidget* form)
{
    if (QWidget* active = QApplication::activeWindow(); active && active != form)
        return active->screen();
    if (QWidget* parent = form->parentWidget())
        return parent->window()->screen();
    return QGuiApplication::primaryScreen();
}

int windowStateNumber(Qt::WindowStates state)
{
    if (state & Qt::WindowMinimized)
        return 1;
    if (state & Qt::WindowMaximized)
        return 2;
    return 0;
}

} // namespace

TFormStorage::TFormStorage(QWidget* owner, const ProgramContext& context) : QObject(owner), FContext(context)
{
    setObjectName(QStringLiteral("FormStorage1"));
    SetActive(true);
}

TFormStorage::~TFormStorage()
{
    unhook();
}

void TFormStorage::SetActive(bool active)
{
    if (active == FActive)
        return;
    if (active) {
        auto* owner = qobject_cast<QWidget*>(parent());
        if (!owner || !owner->isWindow())
            return; // no window to keep: stays inactive
        FForm = owner;
        FActive = true;
        hook();
    } else {
        unhook();
        FForm.clear();
        FActive = false;
    }
}

void TFormStorage::hook()
{
    FForm->installEventFilter(this);
    if (auto* dialog = qobject_cast<QDialog*>(FForm.data()))
        FFinished = connect(dialog, &QDialog::finished, this, [this] { saveAfterClose(); });
}

void TFormStorage::unhook()
{
    if (FForm)
        FForm->removeEventFilter(this);
    disconnect(FFinished);
}

void TFormStorage::reportError(const std::exception& e) const
{
    if (const auto& handler = FContext.WindowStates().OnError)
        handler(e);
    else
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
}

QSize TFormStorage::ScreenSize() const
{
    if (FContext.WindowStates().ScreenSize.isValid())
        return FContext.WindowStates().ScreenSize;
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(0, 0);
}

QString TFormStorage::PlacementKey() const
{
    const QSize size = ScreenSize();
    return QStringLiteral("NormPos(%1x%2)").arg(size.width()).arg(size.height());
}

void TFormStorage::RestorePlacement()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!FActive || !FForm)
        return;
    QWidget* form = FForm;
    TExRegIniFile store(FContext.WindowStates().FileName);
    const QString section = form->objectName();
    // The window's own keys first, so its handler sees them before the
    // placement changes the layout.
    if (OnRestore)
        OnRestore(store, section);

    const QString value = store.ReadString(section, PlacementKey(), QString());
    if (value.isEmpty()) {
        // First time at this screen size: centred on a screen.
        if (QScreen* screen = centringScreen(form)) {
            const QRect area = screen->geometry();
            form->move(area.left() + (area.width() - form->width()) / 2,
                       area.top() + (area.height() - form->height()) / 2);
        }
        return;
    }
    const QRect current = form->normalGeometry().isValid() ? form->normalGeometry() : form->geometry();
    QString rest = value;
    const int left = takeItem(rest, current.left());
    const int top = takeItem(rest, current.top());
    int right = current.left() + current.width();
    int bottom = current.top() + current.height();
    if (isSizeable(form)) {
        right = takeItem(rest, right);
        bottom = takeItem(rest, bottom);
    } else {
        // A dialog of fixed size keeps its designed size.
        right = left + current.width();
        bottom = top + current.height();
    }
    form->setGeometry(left, top, qMax(0, right - left), qMax(0, bottom - top));
    // A window its program shows minimized (a program started out of the
    // way) stays so: the stored state is the one it opens in.
    const Qt::WindowStates minimized = form->windowState() & Qt::WindowMinimized;
    switch (store.ReadInteger(section, QStringLiteral("WindowState"), 0)) {
    case 1:
        form->setWindowState(Qt::WindowMinimized);
        break;
    case 2:
        form->setWindowState(Qt::WindowMaximized | minimized);
        break;
    default:
        form->setWindowState(minimized);
        break;
    }
}

void TFormStorage::SavePlacement()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!FActive || !FForm)
        return;
    QWidget* form = FForm;
    TExRegIniFile store(FContext.WindowStates().FileName);
    const QString section = form->objectName();
    // The normal rectangle: where the window returns to from maximized.
    QRect normal = form->normalGeometry();
    if (!normal.isValid())
        normal = form->geometry();
    store.WriteString(section, PlacementKey(),
                      QStringLiteral("%1,%2,%3,%4")
                          .arg(normal.left())
                          .arg(normal.top())
                          .arg(normal.left() + normal.width())
                          .arg(normal.top() + normal.height()));
    store.WriteInteger(section, QStringLiteral("WindowState"), windowStateNumber(form->windowState()));
    if (OnStore)
        OnStore(store, section);
    store.UpdateFile();
}

void TFormStorage::saveAfterClose()
{
    if (FSavedForThisClose)
        return;
    FSavedForThisClose = true;
    try {
        SavePlacement();
    } catch (const std::exception& e) {
        reportError(e);
    }
}

bool TFormStorage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FForm || !FActive)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        // Sent before the window appears: the restored place is where it opens.
        FSavedForThisClose = false;
        if (!FRestored && !event->spontaneous()) {
            FRestored = true;
            RestorePlacement();
        }
        break;
    case QEvent::Close: {
        // Let the window decide first (its own close handler may refuse);
        // save only a close it accepts.
        auto* close = static_cast<QCloseEvent*>(event);
        static_cast<QObject*>(FForm.data())->event(close);
        if (close->isAccepted())
            saveAfterClose();
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
