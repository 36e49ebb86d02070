#include "shared/ui/WidgetPromptService.h"

#include "shared/base/Paths.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/SplashScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace
{

// Runs f in the GUI thread and returns its result; directly when already there.
template <typename F> auto inGuiThread(F f) -> decltype(f())
{
    if (!qApp || QThread::currentThread() == qApp->thread())
        return f();
    decltype(f()) result{};
    QMetaObject::invokeMethod(
        qApp, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

// While the splash is up (the start-up), a box belongs to it: the splash
// stays on top of every other window and never takes the focus, so a box
// without it as parent would open behind it, unseen and unspoken.
QWidget* dialogParent()
{
    if (TSplashScreen* splash = SplashScreen(); splash && splash->isVisible())
        return splash;
    // A window that has just closed can still be the active one until the
    // focus moves on.
    QWidget* active = QApplication::activeWindow();
    return active && active->isVisible() ? active : nullptr;
}

QMessageBox::StandardButton standardButton(TMsgDlgBtn b)
{
    switch (b) {
    case mbYes:
        return QMessageBox::Yes;
    case mbNo:
        return QMessageBox::No;
    case mbOK:
        return QMessageBox::Ok;
    case mbCancel:
        return QMessageBox::Cancel;
    case mbAbort:
        return QMessageBox::Abort;
    case mbRetry:
        return QMessageBox::Retry;
    case mbIgnore:
        return QMessageBox::Ignore;
    }
    return QMessageBox::NoButton;
}

TModalResult modalResult(int button)
{
    switch (button) {
    case QMessageBox::Yes:
        return TModalResult::mrYes;
    case QMessageBox::No:
        return TModalResult::mrNo;
    case QMessageBox::Ok:
        return TModalResult::mrOk;
    case QMessageBox::Cancel:
        return TModalResult::mrCancel;
    case QMessageBox::Abort:
        return TModalResult::mrAbort;
    case QMessageBox::Retry:
        return TModalResult::mrRetry;
    case QMessageBox::Ignore:
        return TModalResult::mrIgnore;
    default:
        return TModalResult::mrCancel;
    }
}

QMessageBox::Icon icon(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

// The OK button as the windows' own OK buttons say it: Qt's catalogues
// leave it in Latin letters, while the texts of the language file ask the
// librarian to press "ОК" in Cyrillic ones. Qt's text when the language file
// has none.
QString okButtonText(const QString& qtText)
{
    const QString text = TiniQuenbyLanguage(GetLanguageFilePath()).ReadText(QStringLiteral("txtButtonOK"), QString());
    return text.trimmed().isEmpty() ? qtText : text;
}

} // namespace

WidgetPromptService::WidgetPromptService(const QString& title) : FTitle(title) {}

TModalResult WidgetPromptService::MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                             TMsgDlgBtn defaultButton)
{
    return inGuiThread([&] {
        // On the heap: a parent that goes while the box is open (the splash,
        // released on its timer) takes the box with it.
        QPointer<QMessageBox> box = new QMessageBox(icon(type), FTitle, text, QMessageBox::NoButton, dialogParent());
        for (TMsgDlgBtn b : {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore})
            if (buttons.testFlag(b))
                box->addButton(standardButton(b));
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->setText(okButtonText(ok->text()));
        box->setDefaultButton(standardButton(defaultButton));
        // The escape button decides what closing the box means.
        if (buttons.testFlag(mbCancel))
            box->setEscapeButton(QMessageBox::Cancel);
        else if (buttons.testFlag(mbNo))
            box->setEscapeButton(QMessageBox::No);
        box->setAccessibleName(FTitle);
        box->setAccessibleDescription(text);
        if (qobject_cast<TSplashScreen*>(box->parentWidget()))
            box->setWindowFlag(Qt::WindowStaysOnTopHint);
        // The box takes the focus, so that a screen reader speaks it at once.
        QTimer::singleShot(0, box.data(), [box] {
            box->raise();
            box->activateWindow();
        });
        FOpenBoxes.append(box);
        const int result = box->exec();
        FOpenBoxes.removeAll(box);
        if (!box)
            return TModalResult::mrCancel;
        DeleteOnceFocusMovesOn(box);
        return modalResult(result);
    });
}

bool WidgetPromptService::ReplaceOpenMessageText(const QString& shown, const QString& text)
{
    return inGuiThread([&] {
        for (qsizetype i = FOpenBoxes.size() - 1; i >= 0; --i) {
            QMessageBox* box = FOpenBoxes.at(i);
            if (box && box->text() == shown) {
                box->setText(text);
                box->setAccessibleDescription(text);
                return true;
            }
        }
        return false;
    });
}

namespace
{

QString caseInsensitivePatterns(const QString& patterns)
{
    QString out;
    bool inClass = false;
    for (const QChar c : patterns) {
        const QString lower = c.toLower(), upper = c.toUpper();
        out += !inClass && lower != upper ? u'[' + lower + upper + u']' : QString(c);
        if (c == u'[')
            inClass = true;
        else if (c == u']')
            inClass = false;
    }
    return out;
}

} // namespace

QString CaseInsensitiveNameFilter(const QString& filter)
{
    QStringList parts = filter.split(QStringLiteral(";;"));
    for (QString& part : parts) {
        // "Name (patterns)": only the last group holds patterns; a part
        // without one is patterns alone.
        const qsizetype open = part.lastIndexOf(u'(');
        if (part.endsWith(u')') && open >= 0)
            part = part.left(open + 1) + caseInsensitivePatterns(part.mid(open + 1, part.size() - open - 2)) + u')';
        else if (open < 0)
            part = caseInsensitivePatterns(part);
    }
    return parts.join(QStringLiteral(";;"));
}

bool WidgetPromptService::OpenFileName(const QString& title, const QString& filter, QString& fileName)
{
    QString chosen = inGuiThread([&] {
        return QFileDialog::getOpenFileName(dialogParent(), title, fileName, CaseInsensitiveNameFilter(filter));
    });
    if (chosen.isEmpty())
        return false;
    fileName = chosen;
    return true;
}

bool WidgetPromptService::OpenFileNames(const QString& title, const QString& filter, QStringList& fileNames)
{
    const QString start = fileNames.value(0);
    QStringList chosen = inGuiThread(
        [&] { return QFileDialog::getOpenFileNames(dialogParent(), title, start, CaseInsensitiveNameFilter(filter)); });
    if (chosen.isEmpty())
        return false;
    fileNames = chosen;
    return true;
}

bool WidgetPromptService::SaveFileName(const QString& title, const QString& filter, QString& fileName)
{
    QString chosen = inGuiThread([&] { return QFileDialog::getSaveFileName(dialogParent(), title, fileName, filter); });
    if (chosen.isEmpty())
        return false;
    fileName = chosen;
    return true;
}

bool WidgetPromptService::SelectFolder(const QString& title, QString& folder)
{
    QString chosen = inGuiThread([&] { return QFileDialog::getExistingDirectory(dialogParent(), title, folder); });
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

bool WidgetPromptService::InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    bool ok = false;
    const QString typed = inGuiThread([&] {
        QInputDialog dialog(dialogParent());
        dialog.setWindowTitle(caption);
        dialog.setLabelText(prompt);
        dialog.setTextValue(value);
        dialog.setOkButtonText(okButtonText(dialog.okButtonText()));
        ok = dialog.exec() == QDialog::Accepted;
        return dialog.textValue();
    });
    if (!ok)
        return false;
    value = typed;
    return true;
}
