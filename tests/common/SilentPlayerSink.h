#pragma once
// The main window's player with no sound device behind it, for tests and
// harnesses that build the window but never play.

#include "cards/GraphPlayer.h"

class SilentPlayerSink : public PlayerSink
{
public:
    void Clear() override {}
    void Render(const QString&) override {}
    void Run() override {}
    void Stop() override {}
};
