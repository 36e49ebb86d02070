#pragma once
// The main program's start-up steps around the settings: the start-values
// wizard when the settings ask for it, and the settings window when they
// cannot be loaded. The splash window steps aside while either is up.

#include <functional>

class ProgramContext;

// Runs Window with the splash hidden, showing the splash again afterwards;
// returns what Window returns.
bool WithSplashHidden(const std::function<bool()>& window);

// Shows the start-values wizard modally when IsWizardLaunchRequested says
// so; true when it was shown.
bool ShowWizardAtStart(ProgramContext& context);

// The answer to settings that cannot be loaded at the start (an unreachable
// default storage, readers or statistics folder): the settings window on the
// page that names the folder the load stopped at (the storages page for the
// default storage, the folders page for the others), so that the librarian
// can point it elsewhere or bring it back. True after
// OK (the load is tried again), false after Cancel (the program ends).
bool OfferSettingsAtStart(ProgramContext& context);
