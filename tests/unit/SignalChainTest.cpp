/*
 * Runs a whole VorloProcessor block by block and checks its output, its meters and, through a
 * probe, its internal sizes and buffers. Tests prepare the processor, set parameters, then process
 * buffers in place. Two things need time before exact checks hold: parameter glides, which advance
 * with the samples processed, and a new impulse response, which is swapped in on another thread.
 * Hence the extra blocks and the calls to settle before many measurements.
 */
#include "../support/AudioChecks.h"
#include "Parameters.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

namespace
{
// The output replaces the input in the same buffer, so a test that compares the two must keep its
// own copy.
void process (VorloProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// The engine swaps IRs on its own thread: feed silence until it has.
void settle (VorloProcessor& p, int channels, int blockSize)
{
    juce::AudioBuffer<float> silence (channels, blockSize);
    // Twelve sleeps of 25 ms give the other thread about 300 ms of real time. The blocks also move
    // the glides on: 12 of 512 samples are 128 ms at 48 kHz.
    for (int i = 0; i < 12; ++i)
    {
        // The last round left its output here; without clearing, it would be fed back in as input.
        silence.clear();
        process (p, silence);
        juce::Thread::sleep (25);
    }
}

// The same seed gives the same samples, between -0.5 and 0.5. One generator fills the channels in
// turn, so left and right differ.
juce::AudioBuffer<float> noise (int channels, int length, juce::int64 seed = 42)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, random.nextFloat() - 0.5f);
    return b;
}

// Quietens every stage but the convolution so a delay shows as a clean onset.
void convolutionOnly (VorloProcessor& p)
{
    for (const auto& [id, value] : {std::pair{VorloParams::wet, 1.0f},
                                    {VorloParams::gain, 1.0f},
                                    {VorloParams::tail, 0.0f},
                                    {VorloParams::shimmer, 0.0f},
                                    {VorloParams::delay, 0.0f},
                                    {VorloParams::press, 0.0f},
                                    {VorloParams::drive, 0.0f},
                                    {VorloParams::haas, 0.0f}})
        setParameter (p, id, value);
}

// The FFT convolution leaves round-off far below this everywhere in the block.
int firstAudible (const float* x, int n)
{
    for (int i = 0; i < n; ++i)
        if (std::abs (x[i]) > 1e-4f)
            return i;
    // No valid delay is negative, so a silent block fails the comparison instead of passing as an
    // onset at 0.
    return -1;
}
} // namespace

TEST (SignalChain, PreparationSizesEverythingForTheRate)
{
    VorloProcessor p;
    VorloProcessorProbe probe (p);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (probe.preDelayCapacity(), 24000);
    EXPECT_EQ (probe.shimmer().ringLength(), 9600);
    EXPECT_EQ (probe.shimmer().feedbackLeft().size(), 512u);
    EXPECT_EQ (probe.echo().ringLength(), 33600);
    EXPECT_EQ (probe.haas().delaySamples(), 863);
    EXPECT_EQ (probe.wetBuffer().getNumSamples(), 512);
    EXPECT_EQ (probe.wetBuffer().getNumChannels(), 2);

    // Preparing again must replace the earlier sizes, here with smaller ones. The pre-delay
    // capacity is half the rate both times, and the echo ring is 30869, one below 0.7 x 44100 =
    // 30870, so a change in rounding shows up here.
    p.prepareToPlay (44100.0, 64);
    EXPECT_EQ (probe.preDelayCapacity(), 22050);
    EXPECT_EQ (probe.echo().ringLength(), 30869);
    EXPECT_EQ (probe.haas().delaySamples(), 793);
}

TEST (SignalChain, DryWetLawIsExactAtTheEnds)
{
    VorloProcessor p;
    p.prepareToPlay (48000.0, 256);
    // Gain, freeze and shimmer are turned up so that any wet signal leaking through at wet 0 would
    // alter the output.
    setParameter (p, VorloParams::gain, 4.0f);
    setParameter (p, VorloParams::freeze, 1.0f);
    setParameter (p, VorloParams::shimmer, 1.0f);
    setParameter (p, VorloParams::wet, 0.0f);

    // Moving `gain` leaves the wet weight at 0 all the way, so even while the
    // other settings glide the input passes untouched.
    for (int block = 0; block < 20; ++block)
    {
        setParameter (p, VorloParams::gain, block % 2 == 0 ? 4.0f : 0.5f);
        const auto input = noise (2, 256, block);
        auto buffer = input;
        process (p, buffer);
        // Comparing bytes allows no rounding at all, not even a zero that changed its sign.
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (
                std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c), 256 * sizeof (float)), 0);
    }

    // The weights glide to their new values (at most 50 ms) instead of stepping;
    // once there the output is silent.
    setParameter (p, VorloParams::wet, 1.0f);
    // Wet at 1 removes the dry signal and gain at 0 removes the wet one, so the settled output can
    // be exactly zero.
    setParameter (p, VorloParams::gain, 0.0f);
    auto buffer = noise (2, 256);
    process (p, buffer);
    EXPECT_GT (buffer.getMagnitude (0, 256), 0.0f) << "no step at the block boundary";
    // One block is 5.3 ms, so the check above falls inside the glide. Ten more are 2560 samples,
    // or 53 ms, just past its 50 ms limit.
    for (int block = 0; block < 10; ++block)
    {
        buffer = noise (2, 256, block);
        process (p, buffer);
    }
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}

TEST (SignalChain, PreDelayTruncatesToWholeSamples)
{
    // 120 ms at 48 kHz is exactly 5760 samples; 1 ms at 44.1 kHz is 44.1, cut to 44. Both onsets
    // fit in one block of 8192.
    for (const auto& [rate, ms, expected] : {std::tuple{48000.0, 120.0f, 5760}, {44100.0, 1.0f, 44}})
    {
        VorloProcessor p;
        p.prepareToPlay (rate, 8192);
        convolutionOnly (p);
        setParameter (p, VorloParams::stretch, 1.0f);
        setParameter (p, VorloParams::predelay, ms);
        // A unit impulse as the IR, so the onset is the pre-delay alone: a
        // synthesised IR starts with a random sample that may be too
        // quiet to count.
        juce::AudioBuffer<float> unit (1, 64);
        unit.clear();
        unit.setSample (0, 0, 1.0f);
        ASSERT_TRUE (p.installCustomIR (unit, rate, "unit"));
        p.flushPendingIRRebuild();
        settle (p, 2, 8192);

        juce::AudioBuffer<float> impulse (2, 8192);
        impulse.clear();
        // With the impulse at sample 0, the index of the first audible sample is the delay itself.
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);
        process (p, impulse);
        EXPECT_EQ (firstAudible (impulse.getReadPointer (0), 8192), expected) << rate;
    }
}

TEST (SignalChain, MonoBlocksAreMixedFromBothWetSidesWithEqualMeters)
{
    VorloProcessor p;
    VorloProcessorProbe probe (p);
    p.prepareToPlay (48000.0, 512);
    setParameter (p, VorloParams::haas, 1.0f);
    setParameter (p, VorloParams::wet, 1.0f);
    settle (p, 1, 512);

    auto buffer = noise (1, 512);
    process (p, buffer);
    // The wet buffer still holds the block just processed. The dry part has faded out during
    // settle, so the output should be gain times the average of the two sides.
    const auto& wet = probe.wetBuffer();
    const auto gain = parameterValue (p, VorloParams::gain);
    for (int i = 0; i < 512; i += 37)
        EXPECT_NEAR (buffer.getSample (0, i), gain * 0.5f * (wet.getSample (0, i) + wet.getSample (1, i)),
                     1e-5f);
    EXPECT_EQ (p.meterLevelL.load(), p.meterLevelR.load());
}

TEST (SignalChain, MeterSmoothsThePeakPerBlock)
{
    VorloProcessor p;
    p.prepareToPlay (48000.0, 128);
    setParameter (p, VorloParams::wet, 0.0f);
    p.meterLevelL = 0.0f;
    p.meterLevelR = 0.0f;

    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    buffer.setSample (0, 5, -1.0f);
    process (p, buffer);
    // Each block keeps 0.85 of the old level and adds 0.15 of the peak's magnitude: -1.0 gives
    // 0.15, and the silent block after it 0.15 x 0.85 = 0.1275.
    EXPECT_FLOAT_EQ (p.meterLevelL.load(), 0.15f);
    EXPECT_FLOAT_EQ (p.meterLevelR.load(), 0.0f);

    buffer.clear();
    process (p, buffer);
    EXPECT_FLOAT_EQ (p.meterLevelL.load(), 0.15f * 0.85f);
}

TEST (SignalChain, OddHostBehaviourIsSurvived)
{
    VorloProcessor p;
    VorloProcessorProbe probe (p);
    p.prepareToPlay (48000.0, 256);
    p.loadBuiltInIR (2);
    p.flushPendingIRRebuild();

    // Three channels: silence, but the waiting IR is still taken.
    auto three = noise (3, 256);
    process (p, three);
    EXPECT_EQ (three.getMagnitude (0, 256), 0.0f);
    // Null means that the three-channel block had already picked up the response left waiting
    // above.
    EXPECT_EQ (probe.takePending(), nullptr);

    // A mono block twice the prepared size runs in prepared-size pieces.
    auto big = noise (1, 512);
    process (p, big);
    EXPECT_TRUE (allFinite (big));
    EXPECT_EQ (probe.wetBuffer().getNumSamples(), 256);

    // An empty block only lets the meters fall.
    const auto before = p.meterLevelL.load();
    // No samples means a peak of 0, so only the 0.85 decay remains.
    juce::AudioBuffer<float> empty (2, 0);
    process (p, empty);
    EXPECT_FLOAT_EQ (p.meterLevelL.load(), 0.85f * before);

    // Processing after releaseResources keeps the prepared sizes.
    p.releaseResources();
    auto after = noise (2, 256);
    process (p, after);
    EXPECT_TRUE (allFinite (after));
}

TEST (SignalChain, NonFiniteInputOnlyAffectsItsOwnBlock)
{
    VorloProcessor p;
    p.prepareToPlay (48000.0, 256);
    setParameter (p, VorloParams::shimmer, 0.5f);
    setParameter (p, VorloParams::delay, 0.5f);
    setParameter (p, VorloParams::wet, 1.0f);
    setParameter (p, VorloParams::predelay, 0.0f);
    settle (p, 2, 256);

    for (const auto bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()})
    {
        auto poisoned = noise (2, 256);
        // The bad samples sit at different positions in the two channels, so neither side is
        // tested only through the other.
        poisoned.setSample (0, 100, bad);
        poisoned.setSample (1, 7, bad);
        process (p, poisoned);

        auto next = noise (2, 256, 9);
        process (p, next);
        EXPECT_TRUE (allFinite (next));
        // Silence is finite too, so the check above would pass if the effect had simply gone dead.
        // With pre-delay at 0 and wet at 1, the response must be heard within this same block.
        EXPECT_GT (next.getMagnitude (0, 0, 256), 1e-3f) << "the effect must keep sounding";
        EXPECT_GT (next.getMagnitude (1, 0, 256), 1e-3f);
    }
}

TEST (SignalChain, DampingFollowsItsParameterOnlyWhenItChanges)
{
    VorloProcessor p;
    VorloProcessorProbe probe (p);
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    // Lets the damping run on its starting value first, so that 21 arrives as a change.
    process (p, buffer);

    setParameter (p, VorloParams::lf, 21.0f);
    process (p, buffer);
    EXPECT_EQ (probe.damping().lastDesignedLf(), 21.0f);

    // The corner glides there (at most 50 ms), then sits on the exact design.
    for (int block = 0; block < 40; ++block)
        process (p, buffer);
    const auto expected = DampingFilters::highPass (21.0f, 48000.0);
    const auto* raw = probe.damping().rightHighPass().coefficients->getRawCoefficients();
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (raw[i], expected[i]);
}

TEST (SignalChain, BlocksOfAnyLengthUpToTwiceThePreparedSize)
{
    for (const auto rate : {22050.0, 192000.0})
    {
        VorloProcessor p;
        p.setCurrentProgram (10);
        p.prepareToPlay (rate, 512);
        // Lengths run 1, 62, 123 and so on to 977, and from 550 they exceed the prepared 512. One
        // processor takes them all in turn, so state left by one length carries into the next.
        for (int length = 1; length <= 1027; length += 61)
        {
            auto buffer = noise (2, length, length);
            process (p, buffer);
            ASSERT_TRUE (allFinite (buffer)) << "block of " << length << " at " << rate;
        }
    }
}
