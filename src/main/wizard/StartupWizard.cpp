#include "main/wizard/StartupWizard.h"

#include "main/wizard/StartValsWizardForm.h"
#include "shared/app/ProgramContext.h"
#include "shared/base/Exceptions.h"
#include "shared/base/Prompts.h"
#include "shared/ui/SplashScreen.h"
#include "shared/ui/options/OptionsForm.h"

bool WithSplashHidden(const std::function<bool()>& window)
{
    TSplashScreen* splash = SplashScreen();
    if (splash)
        splash->hide();
    const bool result = window();
    if ((splash = SplashScreen()))
        splash->show();
    return result;
}

bool ShowWizardAtStart(ProgramContext& context)
{
    if (!IsWizardLaunchRequested(context.Settings()))
        return false;
    context.WriteLog(QStringLiteral("TStartValsWizardForm"));
    WithSplashHidden([&context] {
        ShowStartValsWizard(context);
        return true;
    });
    // The splash speaks the language chosen on the wizard from now on.
    SplashRetranslate(context.Texts());
    return true;
}

bool OfferSettingsAtStart(ProgramContext& context)
{
    context.WriteLog(QStringLiteral("OfferSettingsAtStart"));
    // The page that names the folder the load stopped at.
    const OptionsPage page =
        context.Settings().FailedFolder() == SettingsFolder::Storage ? OptionsPage::Storages : OptionsPage::Folders;
    return WithSplashHidden([&context, page] {
        try {
            return ShowOptionsForm(context, nullptr, page).has_value();
        } catch (const std::exception& e) {
            // The librarian sees why, and the window is offered again.
            context.WriteLog(QStringLiteral("OfferSettingsAtStart: ") + ExceptionLogText(e));
            ShowError(context.Prompts(), context.UserText(e));
            return true;
        }
    });
}
