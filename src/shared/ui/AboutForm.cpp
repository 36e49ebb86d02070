#include "shared/ui/AboutForm.h"

#include "shared/base/DelphiFormat.h"
#include "shared/base/Maker.h"
#include "shared/base/Paths.h"
#include "shared/base/SystemInfo.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"
#include "shared/ui/SplashScreen.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace
{

QLabel* makeLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A label holding one link. Qt's label moves between its links on Tab and
// Shift+Tab; with one link Shift+Tab finds that link again at every press and
// the focus never leaves the label. Here both keys leave it at once, and
// Enter or Space on it follows the link.
class LinkLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                Q_EMIT linkActivated(QStringLiteral("link"));
                return;
            }
        }
        QLabel::keyPressEvent(event);
    }
};

// A link reached by Tab and followed with Enter as with the mouse; the
// window opens it itself, so that the open goes through OpenUrl.
QLabel* makeLink(const char* name, const QString& text, QWidget* parent)
{
    auto* label = new LinkLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<a href=\"link\">%1</a>").arg(text.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setFocusPolicy(Qt::StrongFocus);
    label->setOpenExternalLinks(false);
    label->setCursor(Qt::PointingHandCursor);
    label->setAccessibleName(text);
    return label;
}

} // namespace

QString AboutMemoryText(std::optional<quint64> availableKB)
{
    return availableKB ? DelphiFormat(QStringLiteral("%u KB"), {*availableKB}) : QString();
}

TAboutForm::TAboutForm(const ProgramContext& context, QWidget* parent)
    : ZlvDialog(context, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FIdentity(context.Identity())
{
    setObjectName(QStringLiteral("AboutForm"));
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    auto* picture = makeLabel("Image1", QString(), this);
    picture->setPixmap(ApplicationIconPixmap());
    MarkAccessibleDecoration(picture);
    lblVersion = makeLabel("lblVersion", QStringLiteral("Version: 1.00"), this);
    lblWindowsVersion = makeLabel("lblWindowsVersion", QString(), this);
    lblWindowsVersion->setWordWrap(true);
    lblMaker = makeLabel("lblMaker", MakerName, this);
    Label3 = makeLabel("Label3", QStringLiteral("Website:"), this);
    Label4 = makeLabel("Label4", QStringLiteral("E-mail:"), this);
    Label5 = makeLabel("Label5", QStringLiteral("Memory available:"), this);
    lblMemory = makeLabel("lblMemory", QStringLiteral("100.000 KB"), this);
    lblMemory->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    JvLinkLabel1 = makeLink("JvLinkLabel1", MakerWebsite, this);
    JvLinkLabel2 = makeLink("JvLinkLabel2", MakerEmail, this);
    connect(JvLinkLabel1, &QLabel::linkActivated, this, [this] { Label1Click(); });
    connect(JvLinkLabel2, &QLabel::linkActivated, this, [this] { Label2Click(); });
    bnOK = new TAccTntBitBtn(this);
    bnOK->setObjectName(QStringLiteral("bnOK"));
    bnOK->setText(QStringLiteral("OK"));
    bnOK->setDefault(true);
    connect(bnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* figures = new QGridLayout;
    figures->addWidget(lblMaker, 0, 0, 1, 2);
    figures->addWidget(Label3, 1, 0);
    figures->addWidget(JvLinkLabel1, 1, 1);
    figures->addWidget(Label4, 2, 0);
    figures->addWidget(JvLinkLabel2, 2, 1);
    figures->addWidget(Label5, 3, 0);
    figures->addWidget(lblMemory, 3, 1);
    auto* text = new QVBoxLayout;
    text->addWidget(lblVersion);
    text->addWidget(lblWindowsVersion);
    text->addLayout(figures);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(bnOK, 0, Qt::AlignHCenter);
    // The button is the first stop, so that Return closes the window as Esc
    // does; a link is a stop of its own after it, opened only when chosen.
    // The plain labels are read with the button.
    setTabOrder(bnOK, JvLinkLabel1);
    setTabOrder(JvLinkLabel1, JvLinkLabel2);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutForm::FormShow()
{
    // The texts around the values in the language shown; a language file
    // without the keys keeps the designed ones.
    TiniQuenbyLanguage language(GetLanguageFilePath());
    const auto format = [&language](const char* key, const char* designed, const QVariantList& args) {
        const QString text = language.ReadText(QLatin1String(key), QString());
        return FormatText(text.trimmed().isEmpty() ? QLatin1String(designed) : text, QLatin1String(designed), args);
    };
    setWindowTitle(format("AboutForm.Messages.Caption", "About %s", {ProgramTitle(FIdentity)}));
    lblVersion->setText(format("AboutForm.Messages.Version", "Version: %s", {ProgramVersionText()}));
    QString system = ReadOperatingSystemText();
    system.replace(QStringLiteral(" (Build "), format("AboutForm.Messages.Build", " (Build ", {}));
    lblWindowsVersion->setText(system);
    const std::optional<quint64> memory = ReadMemAvailableKB();
    lblMemory->setText(memory ? format("AboutForm.Messages.Memory", "%u KB", {*memory}) : QString());
    bnOK->setAccessibleDescription(
        QStringList({lblVersion->text(), lblWindowsVersion->text(), Label5->text() + u' ' + lblMemory->text()})
            .join(u'\n'));
}

void TAboutForm::Label1Click()
{
    OpenUrl(QUrl(MakerWebsite));
}

void TAboutForm::Label2Click()
{
    OpenUrl(QUrl(QStringLiteral("mailto:") + MakerEmail));
}

void TAboutForm::showEvent(QShowEvent* event)
{
    FormShow();
    // The window is made once and shown again and again: every showing
    // starts on the button, wherever the focus was when it closed.
    bnOK->setFocus(Qt::OtherFocusReason);
    ZlvDialog::showEvent(event);
    if (QScreen* place = screen())
        move(place->availableGeometry().center() - rect().center());
}
