/*
 * Builds the order tool's wait window and its about box. The wait window is a fixed-size dialog
 * that stays on top and has only a title bar. ShowAndPaint brings it up and paints it at once on
 * every call. The about box sets its version label each time it is shown and passes the labels'
 * text to the OK button's accessible description.
 */
#include "order/ui/OrderWindows.h"

#include "shared/base/SystemInfo.h"
#include "shared/ui/AccessibleControls.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace
{

// Returns the application font at this pixel size, in bold. The about box uses it for the program
// name and the version at 16 pixels.
QFont boldPixels(int pixels)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

} // namespace

// With CustomizeWindowHint, only the hints listed here appear: a title bar with no close button.
// Together with the empty reject, this means neither Escape nor the title bar can close the
// window.
TWaitDialogForm::TWaitDialogForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("WaitDialogForm"));
    // Named as the tool is everywhere else, in every language.
    setWindowTitle(QStringLiteral("Zelvor Order"));
    setCursor(Qt::WaitCursor);
    setFixedSize(383, 86);
    lblWait = new AccStatusLabel(this);
    lblWait->setText(QString::fromUtf8("Пожалуйста подождите. Идет обработка"));
    lblWait->setObjectName(QStringLiteral("lblWait"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    lblWait->setFont(font);
    lblWait->setAlignment(Qt::AlignCenter);
    lblWait->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblWait);
}

// The spoken text is set only when a hidden window is shown, so a screen reader says it once per
// showing. Raise and repaint run on every call, so the window stays in front and paints now rather
// than at the next event loop turn.
void TWaitDialogForm::ShowAndPaint()
{
    if (!isVisible()) {
        show();
        lblWait->SetSpokenText(lblWait->text());
    }
    raise();
    repaint();
}

namespace order
{

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QString::fromUtf8("О программе..."));
    lblProgramName = new QLabel(QStringLiteral("Zelvor Order"), this);
    lblProgramName->setObjectName(QStringLiteral("lblProgramName"));
    lblProgramName->setFont(boldPixels(16));
    lblDescription = new QLabel(
        QString::fromUtf8("Программа предназначена для упорядочивания аудиокниг на съемном носителе."), this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setFont(boldPixels(16));
    bnOK = new TAccTntBitBtn(this);
    bnOK->setObjectName(QStringLiteral("bnOK"));
    bnOK->setText(QStringLiteral("OK"));
    bnOK->setDefault(true);
    connect(bnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblProgramName);
    layout->addWidget(lblDescription);
    layout->addWidget(lblVersion);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bnOK);
    layout->addLayout(buttons);
    // The labels are read with the button, the only stop of the Tab order.
    bnOK->setAccessibleDescription(lblDescription->text());
}

QString TAboutForm::VersionText()
{
    return ProgramVersionText();
}

// The version is read at each show. The description is then rebuilt to include it, replacing the
// one set in the constructor, which lacked the version.
void TAboutForm::showEvent(QShowEvent* event)
{
    lblVersion->setText(VersionText());
    bnOK->setAccessibleDescription(lblDescription->text() + u' ' + lblVersion->text());
    QDialog::showEvent(event);
}

} // namespace order
