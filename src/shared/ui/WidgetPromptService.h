#pragma once
// The prompt service of the programs with windows: Qt message boxes and file
// dialogs. Calls from worker threads are carried to the GUI thread and wait
// there for the answer.

#include "shared/base/Prompts.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

class WidgetPromptService : public PromptService
{
public:
    // Title of every message box (the program's title).
    explicit WidgetPromptService(const QString& title);
    // The title asked anew for each box, so that it follows the language.
    explicit WidgetPromptService(std::function<QString()> title);

    TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TMsgDlgBtn defaultButton) override;
    bool OpenFileName(const QString& title, const QString& filter, QString& fileName) override;
    bool OpenFileNames(const QString& title, const QString& filter, QStringList& fileNames) override;
    bool SaveFileName(const QString& title, const QString& filter, QString& fileName) override;
    bool SelectFolder(const QString& title, QString& folder) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
    bool ReplaceOpenMessageText(const QString& shown, const QString& text) override;

private:
    std::function<QString()> FTitle;
    QList<QPointer<QMessageBox>> FOpenBoxes; // the boxes open, the front one last
};
