#pragma once

#include <functional>

class HalvaneInterface;

// Where the suite's windows obtain and release the process's one engine. The program uses the
// engine library's own entry and exit; tests put a stand-in engine in its place before a window is
// built, so the window's start-up and shut-down run unchanged against it.
class SuiteEngineLink
{
public:
    using Acquire = std::function<HalvaneInterface *()>;
    using Release = std::function<void()>;

    static HalvaneInterface *acquire();
    static void release();
    // Empty functions restore the engine library's entry and exit.
    static void replace(Acquire acquire, Release release);
};
