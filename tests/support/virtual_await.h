#pragma once

#include "sim/virtual_clock.h"

#include <QFuture>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <type_traits>

// Moves virtual time on in steps until `done` holds; throws when it has not after `limit`.
inline void advanceUntil(VirtualClock &clock, const std::function<bool()> &done,
                         std::chrono::milliseconds step, std::chrono::milliseconds limit,
                         const char *what = "the awaited state never came")
{
    using namespace std::chrono_literals;
    for (auto waited = 0ms; !done() && waited < limit; waited += step)
        clock.advance(step);
    if (!done())
        throw std::runtime_error(what);
}

// Moves virtual time on until the future finishes; gives its result or rethrows its failure.
template <typename T>
T awaitOnClock(VirtualClock &clock, QFuture<T> future, std::chrono::milliseconds step,
               std::chrono::milliseconds limit)
{
    advanceUntil(
        clock, [&future] { return future.isFinished(); }, step, limit, "operation did not finish");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}
