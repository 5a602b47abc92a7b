#pragma once

#include "ConvolutionEngine.h"

#include <atomic>
#include <functional>
#include <memory>

// Where convolution engines cross between the thread that builds them and the
// audio thread: one slot for the engine waiting to be played, and one list of
// the engines the audio thread has finished with. The audio thread only swaps
// pointers here; building and freeing engines (FFTW plans, megabytes of spectra)
// happens on the other side.
class EngineHandOver
{
public:
    // `onRetire` runs on the audio thread after an engine was handed back, to
    // wake whoever frees it: it must neither lock, allocate nor wait.
    explicit EngineHandOver (std::function<void()> onRetire = {}) : retiredSignal (std::move (onRetire)) {}
    ~EngineHandOver();

    // Builder side: puts `engine` in the slot. One the audio thread never took is
    // replaced and freed here, so only the newest engine is ever played.
    void publish (std::unique_ptr<ConvolutionEngine> engine);

    // Audio thread: the waiting engine, now owned by the caller, or null.
    ConvolutionEngine* take() noexcept;

    // Audio thread: hands back an engine it no longer plays.
    void retire (ConvolutionEngine* engine) noexcept;

    // Builder side: frees the engines the audio thread handed back.
    void releaseRetired();

    bool isWaiting() const noexcept { return waiting.load (std::memory_order_acquire) != nullptr; }

private:
    std::atomic<ConvolutionEngine*> waiting{nullptr};
    std::atomic<ConvolutionEngine*> retired{nullptr};
    const std::function<void()> retiredSignal;

    JUCE_DECLARE_NON_COPYABLE (EngineHandOver)
};
