#pragma once
// The silent abort: raised when the librarian cancels a step, so that the
// whole operation ends. Callers let it pass without a message and without a
// log line; edge handlers must test for it before they show an error.

#include "shared/base/Exceptions.h"

class EAbort : public ZelvorError
{
public:
    EAbort() : ZelvorError(QStringLiteral("Operation aborted")) {}
};

[[noreturn]] inline void Abort()
{
    throw EAbort();
}
