/*
 * Shows a report text in a fixed-size dialog with a read-only, non-wrapping memo, a Save button
 * and a Cancel button. Captions are read from the language file, and the built-in texts remain if
 * that fails. SetReport turns CR LF into LF and drops one final line break before display.
 * bnSaveClick reverses this: it restores CR LF and a closing line break, then replaces the chosen
 * file atomically with UTF-16LE text. The last saved path is kept and offered as the starting name
 * on the next save.
 */
#include "cards/ui/ValidateCardResultForm.h"

#include "shared/app/ProgramContext.h"
#include "shared/base/FileSystem.h"
#include "shared/base/Prompts.h"
#include "shared/base/TextCodecs.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

TValidateCardResultForm::TValidateCardResultForm(ProgramContext& context, QWidget* parent)
    : ZlvDialog(context, parent), FContext(context)
{
    setObjectName(QStringLiteral("ValidateCardResultForm"));
    Memo = new TAccTntMemo(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    bnSave = new TAccTntBitBtn(this);
    bnSave->setObjectName(QStringLiteral("bnSave"));
    bnSave->setText(QStringLiteral("Сохранить"));
    bnSave->setDefault(true);
    bnCancel = new TAccTntBitBtn(this);
    bnCancel->setObjectName(QStringLiteral("bnCancel"));
    bnCancel->setText(QStringLiteral("Отмена"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bnSave);
    buttons->addWidget(bnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo, 1);
    layout->addLayout(buttons);
    setTabOrder(Memo, bnSave);
    setTabOrder(bnSave, bnCancel);

    connect(bnSave, &QPushButton::clicked, this, &TValidateCardResultForm::bnSaveClick);
    connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The built-in caption is passed to ReadText as the default, so a key missing from the
    // language file keeps it.
    QString caption = QStringLiteral("Проверка карты");
    try {
        TiniQuenbyLanguage language(GetLanguageFilePath());
        caption = language.ReadText(QStringLiteral("ValidateCardCaption"), caption);
        bnCancel->setText(language.ReadText(QStringLiteral("txtButtonCancel"), bnCancel->text()));
        bnSave->setText(language.ReadText(QStringLiteral("txtButtonSave"), bnSave->text()));
    } catch (const std::exception& e) {
        // The built-in texts stay; the report is readable without them.
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
    }
    // Set after the try block, so the title and the accessible name get a caption even when the
    // language file throws.
    setWindowTitle(caption);
    Memo->SetAccessibleName(caption);
    setFixedSize(600, 400);
}

void TValidateCardResultForm::SetReport(const QString& report)
{
    // For example, "a\r\nb\r\n" becomes "a\nb", so the memo shows no empty last line.
    QString text = report;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n'))
        text.chop(1);
    Memo->setPlainText(text);
}

void TValidateCardResultForm::bnSaveClick()
{
    // Starts from the previously saved name, if any.
    QString fileName = FFileName;
    if (!FContext.Prompts().SaveFileName(windowTitle(), QStringLiteral("*.txt (*.txt)"), fileName))
        return;
    // For example, "report" becomes "report.txt", while "report.log" is left as it is.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".txt");
    QString text = Memo->toPlainText();
    text.replace(u'\n', QStringLiteral("\r\n"));
    // An empty report gets no line break.
    if (!text.isEmpty() && !text.endsWith(QStringLiteral("\r\n")))
        text += QStringLiteral("\r\n");
    try {
        ReplaceFileAtomically(fileName, EncodeUtf16LE(text, true));
    } catch (const std::exception& e) {
        FContext.WriteLog(QStringLiteral("Exception: ") + ExceptionLogText(e));
        ShowError(FContext.Prompts(), FContext.UserText(e));
        return;
    }
    // Stored only after a successful write, so a failed save keeps the earlier name and leaves the
    // dialog open.
    FFileName = fileName;
    accept();
}
