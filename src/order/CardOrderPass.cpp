/*
 * Returns the ordering pass as a routine: each call chooses the card, builds its layout and packs
 * its books.
 */
#include "order/CardOrderPass.h"

#include "cards/CardChoice.h"
#include "cards/CardLayout.h"
#include "cards/CardPacker.h"

CardOrderRoutine MakeCardOrderRoutine(ProgramContext& context)
{
    // Context is captured by reference and must outlive the routine.
    return [&context](PromptService& prompts, const std::function<void()>& progress) {
        CardChoice choice(context.RemovableMedia(), prompts, context.Texts());
        choice.InitFlashDrive();
        const CardLayout layout(choice.CardDrive);
        CardPacker(layout, prompts, context.Texts(), progress).PackBooksOnFlash(false);
    };
}
