/*
 * Times a VST3 component's own getState and setState, called directly on a hosted instance. Both
 * functions fetch the component through JUCE's extensions visitor, then read a steady clock on
 * either side of the one call, so making the stream and copying its contents are not counted.
 */
#include "ComponentState.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <chrono>

namespace ComponentState
{
namespace
{
using Clock = std::chrono::steady_clock;

// Null when the instance is not a VST3, since visitVST3Client is then not called. No reference is
// added, so use the pointer only while the instance lives.
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    instance.getExtensions (visitor);
    return visitor.component;
}

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}
} // namespace

double timedSave (juce::AudioPluginInstance& instance, juce::MemoryBlock& data)
{
    auto* component = componentOf (instance);
    if (component == nullptr)
        return -1.0;

    Steinberg::MemoryStream stream;
    const auto start = Clock::now();
    const auto result = component->getState (&stream);
    const auto ms = millisecondsSince (start);
    // On failure `data` keeps what it held before.
    if (result != Steinberg::kResultOk)
        return -1.0;
    data.replaceAll (stream.getData(), static_cast<size_t> (stream.getSize()));
    return ms;
}

double timedRestore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& data)
{
    auto* component = componentOf (instance);
    if (component == nullptr)
        return -1.0;

    // Reads only: the stream borrows the block instead of copying it.
    Steinberg::MemoryStream stream (const_cast<void*> (data.getData()),
                                    static_cast<Steinberg::TSize> (data.getSize()));
    const auto start = Clock::now();
    const auto result = component->setState (&stream);
    const auto ms = millisecondsSince (start);
    return result == Steinberg::kResultOk ? ms : -1.0;
}
} // namespace ComponentState
