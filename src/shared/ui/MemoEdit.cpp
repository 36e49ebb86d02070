#include "shared/ui/MemoEdit.h"

#include "shared/ui/AccessibleControls.h"

#include <QResizeEvent>
#include <QShowEvent>

namespace
{
constexpr int margin = 8;
constexpr int buttonGap = 10;
} // namespace

TfrmMemoEdit::TfrmMemoEdit(const ProgramContext& context, QWidget* parent) : ZlvDialog(context, parent)
{
    setObjectName(QStringLiteral("frmMemoEdit"));
    setSizeGripEnabled(true);

    dbmText = new TAccTntDBMemo(this);
    dbmText->setObjectName(QStringLiteral("dbmText"));
    dbmText->DataField = QStringLiteral("Annotation");
    // Named before any language is applied: a language file without the
    // key still leaves the memo a spoken name.
    dbmText->SetAccessibleName(QStringLiteral("Текст аннотации"));
    // Both scroll bars come when the text reaches past an edge (the lines are
    // not wrapped); a bar with nothing to scroll would be read out for nothing.
    dbmText->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    dbmText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    dbmText->setLineWrapMode(QPlainTextEdit::NoWrap);

    bnOK = new TAccTntBitBtn(this);
    bnOK->setObjectName(QStringLiteral("bnOK"));
    bnOK->setText(QStringLiteral("ОК"));
    bnOK->setDefault(true);
    bnOK->setEnabled(false);

    bnCancel = new TAccTntBitBtn(this);
    bnCancel->setObjectName(QStringLiteral("bnCancel"));
    bnCancel->setText(QStringLiteral("Отмена"));

    connect(bnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bnCancel, &QPushButton::clicked, this, &TfrmMemoEdit::bnCancelClick);
    connect(dbmText, &QPlainTextEdit::textChanged, this, [this] { bnOK->setEnabled(true); });

    resize(867, 640);
    if (parent) {
        const QRect owner = parent->window()->frameGeometry();
        move(owner.center() - rect().center());
    }
}

void TfrmMemoEdit::bnCancelClick()
{
    reject();
}

void TfrmMemoEdit::showEvent(QShowEvent* event)
{
    // Only a new showing starts without an edit; a restore from the task bar
    // (a spontaneous show) keeps OK as the typing left it.
    if (!event->spontaneous())
        bnOK->setEnabled(false);
    QDialog::showEvent(event);
}

void TfrmMemoEdit::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    const QSize okSize = bnOK->sizeHint().expandedTo(QSize(75, 25));
    const QSize cancelSize = bnCancel->sizeHint().expandedTo(QSize(75, 25));
    const int buttonsTop = h - margin - qMax(okSize.height(), cancelSize.height());
    // The two buttons stay centred, 10 pixels apart.
    bnOK->setGeometry(w / 2 - buttonGap / 2 - okSize.width(), buttonsTop, okSize.width(), okSize.height());
    bnCancel->setGeometry(w / 2 + buttonGap / 2, buttonsTop, cancelSize.width(), cancelSize.height());
    dbmText->setGeometry(margin, margin, w - 2 * margin, buttonsTop - 2 * margin);
}
