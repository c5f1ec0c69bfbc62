#pragma once

#include "core/storage/memory_key_value_store.h"
#include "pages/home/router.h"
#include "pages/screen_language.h"
#include "providers/app_rig.h"
#include "support/status_block.h"

// The application state over the simulated board, with the router, the screen language and an
// in-memory settings store, as the window's view models see them.
struct PageRig
{
    explicit PageRig(StartupSeeds seeds = {}, QStringList systemLanguages = {QStringLiteral("en-US")},
                     SimulationOptions options = {})
        : app(std::move(seeds), options), language(app.state, std::move(systemLanguages))
    {}

    AppState &state() { return app.state; }

    // Lets queued work and timers run for `span` of virtual time.
    void run(std::chrono::milliseconds span)
    {
        using namespace std::chrono_literals;
        for (auto waited = 0ms; waited < span; waited += 50ms)
            app.clock.advance(50ms);
    }

    // Feeds one status answer straight into the live-data holder.
    void feed(const StatusBlock &block) { app.state.bmsProvider().updateFromRaw(block.answer()); }

    AppRig app;
    MemoryKeyValueStore store;
    Router router;
    ScreenLanguage language;
};
