/*
 * Answers the prompt service from scripts. MessageDlg records each box under the mutex and answers
 * it from the onAsk hook, else from the next queued answer, else with the default button. File and
 * folder dialogs take the next queued name, and input boxes the next queued text; a missing or
 * empty entry cancels. texts and errors read back the record under the same mutex.
 */
#include "FakePromptService.h"

TModalResult FakePromptService::MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                           TMsgDlgBtn defaultButton)
{
    // Outside the lock: the hook may act in ways that show another box.
    const std::optional<TModalResult> own = onAsk ? onAsk(text) : std::nullopt;
    QMutexLocker lock(&FMutex);
    // Each box is recorded, including one the hook answered.
    shown.push_back({text, type, buttons});
    if (own)
        return *own;
    if (!answers.empty()) {
        TModalResult r = answers.front();
        answers.pop_front();
        return r;
    }
    // With the queue empty, the default button answers.
    return ModalResultOf(defaultButton);
}

bool FakePromptService::nextName(QString& name)
{
    QMutexLocker lock(&FMutex);
    if (fileNames.empty())
        return false;
    QString next = fileNames.front();
    fileNames.pop_front();
    // An empty name cancels and is used up like any other entry.
    if (next.isEmpty())
        return false;
    name = next;
    return true;
}

bool FakePromptService::OpenFileName(const QString&, const QString&, QString& fileName)
{
    return nextName(fileName);
}

bool FakePromptService::OpenFileNames(const QString&, const QString&, QStringList& names)
{
    QString name;
    if (!nextName(name))
        return false;
    // One entry can hold several names split by newlines: "a\nb" gives two.
    names = name.split(QLatin1Char('\n'));
    return true;
}

bool FakePromptService::SaveFileName(const QString&, const QString&, QString& fileName)
{
    return nextName(fileName);
}
bool FakePromptService::SelectFolder(const QString&, QString& folder)
{
    return nextName(folder);
}

bool FakePromptService::InputQuery(const QString&, const QString& prompt, QString& value)
{
    QMutexLocker lock(&FMutex);
    // The prompt is recorded even when the box is cancelled.
    inputPrompts.append(prompt);
    if (inputs.empty())
        return false;
    const std::optional<QString> typed = inputs.front();
    inputs.pop_front();
    if (!typed)
        return false;
    value = *typed;
    return true;
}

QStringList FakePromptService::texts() const
{
    QMutexLocker lock(&FMutex);
    QStringList result;
    for (const auto& s : shown)
        result << s.text;
    return result;
}

QStringList FakePromptService::errors() const
{
    QMutexLocker lock(&FMutex);
    QStringList result;
    for (const auto& s : shown)
        if (s.type == TMsgDlgType::mtError)
            result << s.text;
    return result;
}
