#pragma once
// The about window of the main program and of the import program: the
// build's version, the operating system, the memory still available, and the
// maker's site and mail address as links. The figures are read each time the
// window is shown.

#include "shared/app/ProgramContext.h"
#include "shared/ui/FormBase.h"

#include <QUrl>

#include <functional>
#include <optional>

class QLabel;
class TAccTntBitBtn;

class TAboutForm : public ZlvDialog
{
    Q_OBJECT
public:
    explicit TAboutForm(const ProgramContext& context, QWidget* parent = nullptr);

    QLabel* lblVersion;
    QLabel* lblWindowsVersion;
    QLabel* lblMemory;
    QLabel* Label3; // "Website:"
    QLabel* Label4; // "E-mail:"
    QLabel* Label5; // the memory label's caption
    QLabel* lblMaker;
    QLabel* JvLinkLabel1; // the maker's site
    QLabel* JvLinkLabel2; // the maker's mail address
    TAccTntBitBtn* bnOK;

    // Hands an address to the desktop (the browser, the mail program); tests
    // put their own in its place.
    std::function<bool(const QUrl&)> OpenUrl;

    // The labels as they are filled when the window is shown.
    void FormShow();
    void Label1Click();
    void Label2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ProgramIdentity FIdentity; // whose about window it is
};

// The memory label's text: "%u KB", or "" when the figure is unknown.
QString AboutMemoryText(std::optional<quint64> availableKB);
