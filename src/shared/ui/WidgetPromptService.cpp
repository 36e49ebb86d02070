#include "shared/ui/WidgetPromptService.h"

#include "shared/base/DelphiFormat.h"
#include "shared/base/Paths.h"
#include "shared/lang/AccessibilityTexts.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/SplashScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QTreeView>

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

// A box stands in front of the window the librarian works in. The splash
// is no parent: it stays on top of every window, so it steps aside while a
// box is up (see TSplashScreen).
QWidget* dialogParent()
{
    QWidget* active = QApplication::activeWindow();
    if (qobject_cast<TSplashScreen*>(active))
        return nullptr;
    // A window that has just closed can still be the active one until the
    // focus moves on.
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

WidgetPromptService::WidgetPromptService(const QString& title) : FTitle([title] { return title; }) {}

WidgetPromptService::WidgetPromptService(std::function<QString()> title) : FTitle(std::move(title)) {}

TModalResult WidgetPromptService::MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                             TMsgDlgBtn defaultButton)
{
    return inGuiThread([&] {
        // On the heap: a parent that goes while the box is open takes the box with it.
        const QString title = FTitle();
        QPointer<QMessageBox> box = new QMessageBox(icon(type), title, text, QMessageBox::NoButton, dialogParent());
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
        box->setAccessibleName(title);
        box->setAccessibleDescription(text);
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
        DeleteWhenAnotherCloses(box);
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

// A file's size in the dialog, by the program's own words: bytes with the
// plural form of the word the number takes, larger sizes with one decimal in
// kilobytes, megabytes or gigabytes (of 1024). Qt's catalogue gives a wrong
// form in Russian ("78 байты").
class FileSizeWords
{
public:
    FileSizeWords() = default;
    explicit FileSizeWords(TiniQuenbyLanguage& language)
        : FByte{Read(language, "FileSizeByte1", "байт"), Read(language, "FileSizeByte2", "байта"),
                Read(language, "FileSizeByte3", "байт")},
          FLarger{Read(language, "FileSizeKB", "%s КБ"), Read(language, "FileSizeMB", "%s МБ"),
                  Read(language, "FileSizeGB", "%s ГБ")}
    {
    }

    QString Text(qint64 bytes) const
    {
        if (bytes < 1024) {
            const int form = AccPluralForm(bytes, FByte[1] == FByte[2]);
            return QLocale().toString(bytes) + QLatin1Char(' ') + FByte[form - 1];
        }
        double value = double(bytes) / 1024;
        int unit = 0;
        for (; value >= 1024 && unit < 2; ++unit)
            value /= 1024;
        return FormatText(FLarger[unit], QStringLiteral("%s"), {QLocale().toString(value, 'f', 1)});
    }

private:
    // A file without the key keeps the built-in word, which is not written
    // into its languages.
    static QString Read(TiniQuenbyLanguage& language, const char* key, const char* builtIn)
    {
        const QString text = language.ReadText(QString::fromLatin1(key), QString());
        return text.trimmed().isEmpty() ? QString::fromUtf8(builtIn) : text;
    }

    QString FByte[3];
    QString FLarger[3];
};

// Qt's file model writes dates and sizes in the system's locale, and Qt's
// catalogues leave a folder's type in English; the dialog shows them in the
// program's language, as every other window does.
class FilesInProgramLocale : public QIdentityProxyModel
{
public:
    explicit FilesInProgramLocale(QObject* parent) : QIdentityProxyModel(parent)
    {
        TiniQuenbyLanguage language(GetLanguageFilePath());
        FFolderType = language.ReadText(QStringLiteral("txtFolderType"), QString());
        FSizes = FileSizeWords(language);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role == Qt::DisplayRole && files && index.isValid()) {
            const QModelIndex source = mapToSource(index);
            if (index.column() == SizeColumn && !files->isDir(source))
                return FSizes.Text(files->size(source));
            if (index.column() == TypeColumn && files->isDir(source) && !FFolderType.trimmed().isEmpty())
                return FFolderType;
            if (index.column() == DateColumn)
                return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    static constexpr int SizeColumn = 1;
    static constexpr int TypeColumn = 2;
    static constexpr int DateColumn = 3;
    QString FFolderType;
    FileSizeWords FSizes;
};

// Where a dialog opens: the name or folder the caller gives (a relative one
// under the home folder), else the home folder. A program the session bus
// started works in "/", which is never where a librarian's files are.
QString startPath(const QString& given)
{
    if (given.isEmpty())
        return QDir::homePath();
    return QDir::home().absoluteFilePath(given);
}

// Qt's own dialog in every program: it speaks to a screen reader as the
// other windows do, reads its texts from the program's language, and
// matches the filter's patterns in any letter case ("*.xml" lists
// "BOOK.XML"). Its columns show their texts whole.
void prepareFileDialog(QFileDialog& dialog, const QString& start)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new FilesInProgramLocale(&dialog));
    const QFileInfo info(startPath(start));
    if (info.isDir()) {
        dialog.setDirectory(info.absoluteFilePath());
    } else {
        dialog.setDirectory(info.dir().exists() ? info.absolutePath() : QDir::homePath());
        dialog.selectFile(info.fileName());
    }
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

// The dialog's name completer opens its list again as the dialog reads the
// folders along a typed path, so Return may take the dialog while the list is
// up. Qt ignores the window system's activation of the window beneath while
// a list like it is up, and the list goes only with the dialog: the window
// beneath would keep its focus without ever becoming active again, and a
// screen reader would say nothing. The list closes before the dialog does.
class FileDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void done(int result) override
    {
        for (QWidget* popup = QApplication::activePopupWidget(); popup;) {
            popup->hide();
            QWidget* next = QApplication::activePopupWidget();
            popup = next != popup ? next : nullptr;
        }
        QFileDialog::done(result);
    }
};

// Runs Dialog and answers the files chosen; none after Cancel.
QStringList chosenFiles(QFileDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QStringList showFileDialog(const QString& title, const QString& filter, const QString& start,
                           QFileDialog::FileMode mode, QFileDialog::AcceptMode accept)
{
    return inGuiThread([&] {
        FileDialog dialog(dialogParent(), title, QString(), filter);
        dialog.setFileMode(mode);
        dialog.setAcceptMode(accept);
        if (mode == QFileDialog::Directory)
            dialog.setOption(QFileDialog::ShowDirsOnly);
        prepareFileDialog(dialog, start);
        return chosenFiles(dialog);
    });
}

} // namespace

bool WidgetPromptService::OpenFileName(const QString& title, const QString& filter, QString& fileName)
{
    const QStringList chosen =
        showFileDialog(title, filter, fileName, QFileDialog::ExistingFile, QFileDialog::AcceptOpen);
    if (chosen.isEmpty())
        return false;
    fileName = chosen.first();
    return true;
}

bool WidgetPromptService::OpenFileNames(const QString& title, const QString& filter, QStringList& fileNames)
{
    const QStringList chosen =
        showFileDialog(title, filter, fileNames.value(0), QFileDialog::ExistingFiles, QFileDialog::AcceptOpen);
    if (chosen.isEmpty())
        return false;
    fileNames = chosen;
    return true;
}

bool WidgetPromptService::SaveFileName(const QString& title, const QString& filter, QString& fileName)
{
    const QStringList chosen = showFileDialog(title, filter, fileName, QFileDialog::AnyFile, QFileDialog::AcceptSave);
    if (chosen.isEmpty())
        return false;
    fileName = chosen.first();
    return true;
}

bool WidgetPromptService::SelectFolder(const QString& title, QString& folder)
{
    const QStringList chosen =
        showFileDialog(title, QString(), folder, QFileDialog::Directory, QFileDialog::AcceptOpen);
    if (chosen.isEmpty())
        return false;
    folder = chosen.first();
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
