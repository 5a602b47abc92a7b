/*
 * Passes engine ownership between threads by atomic pointer swaps: a one-engine slot carries new
 * engines to the audio thread, and a linked list carries finished ones back to be freed.
 */
#include "EngineHandOver.h"

EngineHandOver::~EngineHandOver()
{
    delete waiting.exchange (nullptr, std::memory_order_acq_rel);
    releaseRetired();
}

void EngineHandOver::publish (std::unique_ptr<ConvolutionEngine> engine)
{
    delete waiting.exchange (engine.release(), std::memory_order_acq_rel);
}

ConvolutionEngine* EngineHandOver::take() noexcept
{
    if (waiting.load (std::memory_order_relaxed) == nullptr)
        return nullptr;
    return waiting.exchange (nullptr, std::memory_order_acq_rel);
}

void EngineHandOver::retire (ConvolutionEngine* engine) noexcept
{
    if (engine == nullptr)
        return;

    engine->next = retired.load (std::memory_order_relaxed);
    // A failed exchange reloads engine->next with the current head, so the retry links to the
    // right engine.
    while (!retired.compare_exchange_weak (engine->next, engine, std::memory_order_release,
                                           std::memory_order_relaxed))
    {
    }
    if (retiredSignal != nullptr)
        retiredSignal();
}

void EngineHandOver::releaseRetired()
{
    auto* engine = retired.exchange (nullptr, std::memory_order_acq_rel);
    // The link is read before the engine holding it is deleted.
    while (engine != nullptr)
        delete std::exchange (engine, engine->next);
}
