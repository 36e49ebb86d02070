#pragma once
// The main window's help menu: the player firmware fetched from the maker's
// site and unpacked into the firmware folder, the two help files of the
// language shown opened with the desktop's handler, and the about window.

#include <QObject>
#include <QUrl>

#include <functional>

class ProgramContext;
class TAboutForm;
class TZLVMainForm;

// What the menu reaches outside the program; tests put their own in place.
struct HelpMenuServices {
    // Caption, address, file name: DownloadFile with its window.
    std::function<void(const QString&, const QString&, const QString&)> Download;
    // Unpacks the downloaded archive into the firmware files folder; empty:
    // UnpackFirmware of the cards.
    std::function<void()> Unpack;
    // Hands a file or address to the desktop; false when nothing took it.
    std::function<bool(const QUrl&)> OpenUrl;
};

HelpMenuServices DefaultHelpMenuServices();

class HelpMenu : public QObject
{
    Q_OBJECT
public:
    // Connects GetFirmwareNode, HelpNode, VideoHelpNode and AboutNode, and
    // makes the about window (localized with the main window).
    HelpMenu(TZLVMainForm& form, ProgramContext& context, HelpMenuServices services = DefaultHelpMenuServices());

    void GetFirmwareNodeClick();
    void HelpNodeClick();
    void VideoHelpNodeClick();
    void AboutNodeClick();

    TAboutForm* AboutForm() const { return FAboutForm; }
    HelpMenuServices& Services() { return FServices; }

private:
    void OpenHelpFile(const QString& name);

    TZLVMainForm& FForm;
    ProgramContext& FContext;
    HelpMenuServices FServices;
    TAboutForm* FAboutForm;
};
