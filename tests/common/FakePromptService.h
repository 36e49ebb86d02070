#pragma once
// Prompt service for tests: answers questions from a script, records every
// text it was shown, and never opens a window.

#include "shared/base/Prompts.h"

#include <QMutex>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

class FakePromptService : public PromptService
{
public:
    struct Shown {
        QString text;
        TMsgDlgType type;
        TMsgDlgButtons buttons;
    };

    // Answers given to the next message boxes, in order; when none is left,
    // the default button answers.
    std::deque<TModalResult> answers;
    // Names returned by the next file and folder dialogs; an empty name cancels.
    std::deque<QString> fileNames;
    std::vector<Shown> shown;
    // Answers a message box itself (after acting on it: putting a card in
    // when asked to, say) before the queued answers; nothing falls through.
    std::function<std::optional<TModalResult>(const QString& text)> onAsk;
    // Texts typed into the next input boxes; nothing (or none left) cancels.
    std::deque<std::optional<QString>> inputs;
    // The prompts of the input boxes shown.
    QStringList inputPrompts;

    TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TMsgDlgBtn defaultButton) override;
    bool OpenFileName(const QString& title, const QString& filter, QString& fileName) override;
    bool OpenFileNames(const QString& title, const QString& filter, QStringList& fileNames) override;
    bool SaveFileName(const QString& title, const QString& filter, QString& fileName) override;
    bool SelectFolder(const QString& title, QString& folder) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;

    QStringList texts() const;
    // The texts of the error boxes shown.
    QStringList errors() const;

private:
    bool nextName(QString& name);
    mutable QMutex FMutex;
};
