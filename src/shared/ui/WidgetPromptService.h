#pragma once
// The prompt service of the programs with windows: Qt message boxes and file
// dialogs. Calls from worker threads are carried to the GUI thread and wait
// there for the answer.

#include "shared/base/Prompts.h"

#include <QList>
#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

// An open dialog's filter in Qt's form ("Lists (*.xml);;All files (*)") whose
// patterns match names in any letter case: each letter becomes a class
// ("*.[xX][mM][lL]"). Files from Windows machines and cards are often named
// "BOOK.XML"; both Qt's own dialog and the desktop's (through a portal) read
// such a class, while neither folds case for plain patterns on Linux.
QString CaseInsensitiveNameFilter(const QString& filter);

class WidgetPromptService : public PromptService
{
public:
    // Title of every message box (the program's title).
    explicit WidgetPromptService(const QString& title);

    TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TMsgDlgBtn defaultButton) override;
    bool OpenFileName(const QString& title, const QString& filter, QString& fileName) override;
    bool OpenFileNames(const QString& title, const QString& filter, QStringList& fileNames) override;
    bool SaveFileName(const QString& title, const QString& filter, QString& fileName) override;
    bool SelectFolder(const QString& title, QString& folder) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
    bool ReplaceOpenMessageText(const QString& shown, const QString& text) override;

private:
    QString FTitle;
    QList<QPointer<QMessageBox>> FOpenBoxes; // the boxes open, the front one last
};
