#include "order/CardOrderPass.h"

#include "cards/CardChoice.h"
#include "cards/CardLayout.h"
#include "cards/CardPacker.h"

CardOrderRoutine MakeCardOrderRoutine(ProgramContext& context)
{
    return [&context](const std::function<void()>& progress) {
        CardChoice choice(context);
        choice.InitFlashDrive();
        const CardLayout layout(choice.CardDrive);
        CardPacker(layout, context.Prompts(), context.Texts(), progress).PackBooksOnFlash(false);
    };
}
