#pragma once
// One ordering pass over the card in the reader: the single removable card is
// chosen (a card that is not removable, several cards or a read-only card are
// refused before anything on a disk changes) and tidied in the full mode, which
// reports its own result to the librarian through Prompts. Progress is called
// between steps. Errors are raised for the caller's edge.

#include <functional>

class ProgramContext;
class PromptService;

using CardOrderRoutine = std::function<void(PromptService& prompts, const std::function<void()>& progress)>;

CardOrderRoutine MakeCardOrderRoutine(ProgramContext& context);
