#pragma once
// A program context for tests: a scripted prompt service in place of the
// librarian, fake removable media, and the texts and environment a test
// gives it. Nothing is shared with other tests.

#include "common/FakePromptService.h"
#include "common/FakeRemovableMedia.h"
#include "shared/app/ProgramContext.h"
#include "shared/ui/ProgramLanguage.h"

#include <memory>

struct TestContext {
    explicit TestContext(ProgramEnvironment environment = {},
                         std::shared_ptr<RemovableMediaService> removableMedia = std::make_shared<FakeRemovableMedia>())
        : media(removableMedia),
          context({QStringLiteral("ZlvTest"), QStringLiteral("org.varnholt.ZlvTest"), QStringLiteral("Zelvor test")},
                  fake, std::move(removableMedia), std::move(environment))
    {
    }

    std::shared_ptr<FakePromptService> fake = std::make_shared<FakePromptService>();
    std::shared_ptr<RemovableMediaService> media;
    ProgramContext context;

    // A window that took a language made it the process's: the next test
    // starts from the system's again.
    ~TestContext() { ResetProgramLanguage(); }

    LocalizedTexts& texts() { return context.Texts(); }
    PromptService& prompts() { return *fake; }
};
