// Renders what a mixing engineer does that the reverb must survive at every
// setting, rate and block size, through the processor, and prints the table in
// docs/behaviour.md: decay after the input stops, wet level and octave-band
// decay times against 48 kHz, block-size and render-twice differences, the
// tail's floor and L/R balance, DC. Deterministic: the same build prints the
// same table. `vorlo-behaviour SECTION...` prints some of it (decay, level,
// t30, blocks, twice, floor).

#include "BehaviourRender.h"

#include <cstdio>
#include <cstring>

using namespace Behaviour;

namespace
{
// In Hz, ascending. printDecay takes the last entry as the rate whose DC it measures. printLevels
// and printT30 leave out 48 kHz and whatever lies above 192 kHz, which gives four columns. Their
// separator rows are written out by hand for those four, so a rate added here may need a longer
// separator there, while printDecay counts its own.
constexpr double rates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0};

// Matches the whole name, case included, so `t3` does not select `t30`. An argument that fits no
// section selects nothing.
bool wanted (int argc, char** argv, const char* section)
{
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], section) == 0)
            return true;
    return false;
}

// Lays parameter values, in plain units, over another setup. The result is a Setup again, so calls
// can nest.
Setup with (Setup base, std::initializer_list<std::pair<const char*, float>> values)
{
    // The values are copied into a vector because the array behind an initializer_list does not
    // outlive the calling expression, while render runs this lambda later. The ids stay bare
    // pointers and must outlive the setup, as string constants do.
    return [base, changes = std::vector<std::pair<const char*, float>> (values)] (VorloProcessor& p)
    {
        // The base goes first: it may select a program, which writes parameters of its own and
        // could undo the changes. Values are set in list order, so the last of two with the same
        // id wins.
        base (p);
        for (const auto& [id, value] : changes)
            set (p, id, value);
    };
}

void printDecay()
{
    std::printf ("## Decay after the input stops\n\n`vorlo-behaviour decay`: a 0.3 s burst of noise (100 "
                 "Hz-8 kHz, -20 dBFS RMS), "
                 "block 512: output RMS 20-25 s after it, dBFS, normalise on / off. 384 kHz: also the "
                 "output's mean over 20-25 s (DC).\n\n| program |");
    for (auto r : rates)
        std::printf (" %.2f kHz |", r / 1000.0);
    std::printf (" DC at 384 kHz |\n|---|");
    // One turn more than there are rates: six rate columns and the one for DC, after the program
    // column printed above.
    for (size_t i = 0; i <= std::size (rates); ++i)
        std::printf ("---|");
    std::printf ("\n");
    for (int index = 0; index < kNumPresets; ++index)
    {
        std::printf ("| %s |", kPresets[static_cast<size_t> (index)].name);
        double dc = 0.0;
        for (auto rate : rates)
        {
            double figures[2];
            for (int on = 1; on >= 0; --on)
            {
                // Normalising is part of the setup, so each of the two figures takes a render of
                // its own. At 384 kHz the 25 s come to 9,600,000 samples per channel.
                const auto out = render (program (index, on == 1), rate, 512, burst (rate, 0.3), 25.0);
                // Index 0 holds the figure with normalise on and index 1 the one with it off, the
                // order of the column title. printLevels indexes by `on` itself and so prints its
                // pair from 1 down to 0.
                figures[1 - on] = levelDb (out, rate, 20.0, 25.0);
                // The exact comparison holds because `rate` is a copy of that very element. DC is
                // taken from the left channel of the normalised render, from sample 7,680,000 to
                // the end.
                if (rate == rates[std::size (rates) - 1] && on == 1)
                {
                    const auto from = static_cast<size_t> (20.0 * rate);
                    double sum = 0.0;
                    for (auto i = from; i < out.left.size(); ++i)
                        sum += out.left[i];
                    dc = sum / static_cast<double> (out.left.size() - from);
                }
            }
            std::printf (" %.1f / %.1f |", figures[0], figures[1]);
        }
        // The small addend keeps the logarithm finite: a mean of exactly zero prints as -600 dB,
        // one of 0.001 as -60 dB.
        std::printf (" %.1f dB |\n", 20.0 * std::log10 (std::abs (dc) + 1.0e-30));
        // Redirected output is usually buffered in large pieces; flushing makes each finished row
        // visible while the next one renders.
        std::fflush (stdout);
    }
    // The settings that sustained at 192 kHz.
    const auto extreme = [] (int index)
    {
        return with (program (index), {{VorloParams::shimmer, 1.0f},
                                       {VorloParams::tail, 1.0f},
                                       {VorloParams::decay, 30.0f},
                                       {VorloParams::density, 1.0f},
                                       {VorloParams::delay, 1.0f},
                                       {VorloParams::hf, 20000.0f},
                                       {VorloParams::stretch, 4.0f}});
    };
    // Normalise stays on here, the default of program(), so these rows have one figure per rate
    // instead of two.
    for (int index : {7, 0, 10})
    {
        std::printf ("| %s, shimmer 1, tail 1, decay 30, density 1, delay 1, hf 20000, stretch 4 |",
                     kPresets[static_cast<size_t> (index)].name);
        for (auto rate : rates)
        {
            const auto out = render (extreme (index), rate, 512, burst (rate, 0.3), 25.0);
            std::printf (" %.1f |", levelDb (out, rate, 20.0, 25.0));
        }
        // The empty cell keeps the row as wide as the table, as DC is not measured for these
        // settings.
        std::printf (" |\n");
        std::fflush (stdout);
    }
    std::printf (
        "\nEVERLASTING's response is 24 s long at its stretch (32 s at stretch 4), so 20-25 s after the "
        "burst it is still playing; with normalise off it keeps falling and is below -30 dBFS at "
        "36-40 s (the unit tests check it).\n\n");
}

// The wet path alone (wet 1) over 1 s of noise and 3 s after it.
double wetLevel (const Setup& setup, double rate)
{
    // Wet is set on top of the setup, so it overrides whatever mix the setup leaves behind.
    const auto out = render (with (setup, {{VorloParams::wet, 1.0f}}), rate, 512, flatNoise (rate, 1.0), 4.0);
    return levelDb (out, rate, 0.0, 4.0);
}

// The room is built anew on each call from the same seed, so all rates and both normalise settings
// start from identical source samples, 66,150 per channel.
Setup customIRSetup (bool normalise)
{
    return [=] (VorloProcessor& p)
    {
        // A 44.1 kHz room of decaying noise from a fixed seed.
        constexpr double sourceRate = 44100.0;
        const auto length = static_cast<int> (1.5 * sourceRate);
        juce::AudioBuffer<float> room (2, length);
        juce::Random random (44);
        // Both channels draw from one generator in turn, so left and right differ. The envelope
        // falls to about exp(-6.9), or 0.001, at the end: 60 dB down over 1.5 s.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                room.setSample (c, i,
                                (2.0f * random.nextFloat() - 1.0f) *
                                    std::exp (-6.9f * static_cast<float> (i) / static_cast<float> (length)));
        // The program comes first so that the normalise switch and the response installed after it
        // have the last word.
        p.setCurrentProgram (4);
        set (p, VorloParams::normalize, normalise ? 1.0f : 0.0f);
        p.installCustomIR (std::move (room), sourceRate, "CUSTOM 44.1 kHz");
    };
}

void printLevels()
{
    std::printf ("## Wet level against 48 kHz\n\n`vorlo-behaviour level`: wet 1, 1 s of noise with one "
                 "spectrum at every rate (100 "
                 "Hz-8 kHz, -20 dBFS RMS), RMS over 4 s, dB against the same at "
                 "48 kHz, normalise on / off.\n\n| program |");
    for (auto r : rates)
        if (r <= 192000.0 && r != 48000.0)
            std::printf (" %.2f kHz |", r / 1000.0);
    std::printf ("\n|---|---|---|---|---|\n");
    for (int index = -1; index < kNumPresets; ++index)
    {
        std::printf ("| %s |",
                     index < 0 ? "custom 44.1 kHz response" : kPresets[static_cast<size_t> (index)].name);
        // Indexed by `on`: 1 with normalise, 0 without. The 48 kHz renders come before the loop
        // because the other rates are printed as differences from them: -20.5 dB against a
        // reference of -20.0 dB prints as -0.50.
        double reference[2] = {};
        for (int on = 1; on >= 0; --on)
            reference[on] =
                wetLevel (index < 0 ? customIRSetup (on == 1) : program (index, on == 1), 48000.0);
        for (auto rate : rates)
        {
            // The same choice as in the header loop, so that cells and columns stay in step.
            if (rate > 192000.0 || rate == 48000.0)
                continue;
            double figures[2];
            for (int on = 1; on >= 0; --on)
                figures[on] =
                    wetLevel (index < 0 ? customIRSetup (on == 1) : program (index, on == 1), rate) -
                    reference[on];
            std::printf (" %+.2f / %+.2f |", figures[1], figures[0]);
        }
        std::printf ("\n");
        std::fflush (stdout);
    }
    std::printf ("\n");
}

void printT30()
{
    constexpr double centres[] = {125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0};
    std::printf (
        "## Octave-band decay against 48 kHz\n\n`vorlo-behaviour t30`: wet 1, an impulse, T30 per octave "
        "(125 Hz-8 kHz, bands below a quarter of the rate; the slope of the backward-integrated "
        "energy from -5 to -35 dB, fitted by least squares and extrapolated to 60 dB): T30 at 48 kHz, and "
        "the largest deviation from it at "
        "each rate, %%.\n\n| program | T30 at 48 kHz, s |");
    for (auto r : rates)
        if (r <= 192000.0 && r != 48000.0)
            std::printf (" %.2f kHz |", r / 1000.0);
    std::printf ("\n|---|---|---|---|---|---|\n");
    for (int index = 0; index < kNumPresets; ++index)
    {
        // A longer decay gets a longer render, so that the fitted part of the slope fits into it:
        // a decay of 10 gives 12 + 1.2 x 10 = 24 s.
        const auto seconds = 12.0 + 1.2 * kPresets[static_cast<size_t> (index)].decay;
        // One T30 per centre, in the order of `centres`, measured on the left channel after a
        // single sample of 0.5.
        auto times = [&] (double rate)
        {
            std::vector<float> impulse (1, 0.5f);
            const auto out =
                render (with (program (index), {{VorloParams::wet, 1.0f}}), rate, 512, impulse, seconds);
            std::vector<double> t;
            // A band at or above a quarter of the rate gets -1 instead of being left out, so that
            // an index means the same band at each rate. At 22.05 kHz the limit is 5512.5 Hz,
            // which excludes the 8 kHz band alone.
            for (auto c : centres)
                t.push_back (c < rate / 4.0 ? t30 (out.left, rate, c) : -1.0);
            return t;
        };
        const auto reference = times (48000.0);
        std::printf ("| %s |", kPresets[static_cast<size_t> (index)].name);
        for (size_t b = 0; b < reference.size(); ++b)
            std::printf ("%s%.2f", b == 0 ? " " : " ", reference[b]);
        std::printf (" |");
        for (auto rate : rates)
        {
            if (rate > 192000.0 || rate == 48000.0)
                continue;
            const auto t = times (rate);
            double worst = 0.0;
            // Keeps the deviation of largest size together with its sign: 1.90 s against 2.00 s is
            // -5.0 % and outweighs +3.0 % in another band. Bands marked -1 are passed over, as are
            // those without a positive reference to divide by. If no band qualifies, the cell
            // shows +0.0.
            for (size_t b = 0; b < t.size(); ++b)
                if (t[b] >= 0.0 && reference[b] > 0.0)
                    worst = std::abs (t[b] / reference[b] - 1.0) > std::abs (worst)
                                ? t[b] / reference[b] - 1.0
                                : worst;
            std::printf (" %+.1f |", 100.0 * worst);
        }
        std::printf ("\n");
        std::fflush (stdout);
    }
    std::printf ("\n");
}

void printBlocks()
{
    std::printf (
        "## Block size\n\n`vorlo-behaviour blocks`: a 0.3 s burst and 6 s: the difference from block 512 at "
        "the same rate, dB RMS "
        "against the output (-3000 and below: the same to the last bit).\n\n| setting | rate | 1 | 64 | "
        "333 | 4096 | 65536 |\n|---|---|---|---|---|---|---|\n");
    // The labels are printed as they stand; nothing checks them against the program indices beside
    // them.
    const std::pair<const char*, Setup> settings[] = {
        {"SMALL ROOM", program (0)},
        {"EVERLASTING", program (10)},
        {"DARK SHIMMER, normalise off", program (8, false)},
        {"PLATE, shimmer 1, press 1, drive 1, delay 1, haas 1",
         with (program (4), {{VorloParams::shimmer, 1.0f},
                             {VorloParams::press, 1.0f},
                             {VorloParams::drive, 1.0f},
                             {VorloParams::delay, 1.0f},
                             {VorloParams::haas, 1.0f}})},
        {"CATHEDRAL, frozen", with (program (7), {{VorloParams::freeze, 1.0f}})}};
    for (const auto rate : {22050.0, 48000.0, 192000.0})
        for (const auto& [name, setup] : settings)
        {
            const auto input = burst (rate, 0.3);
            // Block 512 is the reference and so has no column of its own. Input and length are
            // shared along a row: 6 s at 22.05 kHz is 132,300 samples, which block 65536 covers in
            // two full blocks and one of 1,228, and block 1 in 132,300 calls.
            const auto reference = render (setup, rate, 512, input, 6.0);
            std::printf ("| %s | %.2f kHz |", name, rate / 1000.0);
            for (int block : {1, 64, 333, 4096, 65536})
                std::printf (" %.1f |", differenceDb (reference, render (setup, rate, block, input, 6.0)));
            std::printf ("\n");
            std::fflush (stdout);
        }
    std::printf ("\n");
}

void printTwice()
{
    std::printf ("## The same render twice\n\n`vorlo-behaviour twice`: 48 kHz, a 0.3 s burst and 3 s, two "
                 "processors: largest "
                 "sample difference.\n\n| program | difference |\n|---|---|\n");
    for (int index = 0; index < kNumPresets; ++index)
    {
        const auto input = burst (48000.0, 0.3);
        // Each render makes its own processor, so nothing carries over from `a` to `b` inside the
        // object. A difference would point to something outside it, such as thread timing or a
        // random source without a fixed seed.
        const auto a = render (program (index), 48000.0, 512, input, 3.0);
        const auto b = render (program (index), 48000.0, 512, input, 3.0);
        // The peak over both channels; it prints as 0 only when the compared samples are equal.
        float largest = 0.0f;
        for (size_t i = 0; i < a.left.size(); ++i)
            largest =
                juce::jmax (largest, std::abs (a.left[i] - b.left[i]), std::abs (a.right[i] - b.right[i]));
        std::printf ("| %s | %g |\n", kPresets[static_cast<size_t> (index)].name,
                     static_cast<double> (largest));
    }
    std::printf ("\n");
}

void printFloor()
{
    std::printf (
        "## The tail's floor and balance\n\n`vorlo-behaviour floor`: 48 kHz, a 0.3 s burst: output RMS in "
        "dBFS over the "
        "windows, the right channel's level against the left's, and how far the strongest line "
        "(50 Hz-12 kHz) rises above the median of the spectrum within 75 Hz of it, dB.\n\n| setting | "
        "5-10 s | 30-40 s | 70-80 s | R-L 3-8 s | R-L 8-15 s | R-L 15-30 s | line 3-8 s | line 8-15 s "
        "|\n|---|---|---|---|---|---|---|---|---|\n");
    const std::pair<const char*, Setup> settings[] = {
        {"EVERLASTING", program (10)},
        {"EVERLASTING, shimmer 0", with (program (10), {{VorloParams::shimmer, 0.0f}})},
        {"DARK SHIMMER", program (8)},
        {"CATHEDRAL, decay 30", with (program (7), {{VorloParams::decay, 30.0f}})}};
    for (const auto& [name, setup] : settings)
    {
        // The last window ends at 80 s. rmsDb cuts a window off at the end of the render, so a
        // shorter render would quietly narrow the late windows.
        const auto out = render (setup, 48000.0, 512, burst (48000.0, 0.3), 80.0);
        // Right minus left, positive when the right channel is louder: -30.2 dB against -30.5 dB
        // gives +0.3.
        auto balance = [&] (double from, double to)
        {
            const auto a = static_cast<size_t> (from * 48000.0), b = static_cast<size_t> (to * 48000.0);
            return rmsDb (out.right, a, b) - rmsDb (out.left, a, b);
        };
        std::printf ("| %s | %.1f | %.1f | %.1f | %+.1f | %+.1f | %+.1f | %.1f | %.1f |\n", name,
                     levelDb (out, 48000.0, 5.0, 10.0), levelDb (out, 48000.0, 30.0, 40.0),
                     levelDb (out, 48000.0, 70.0, 80.0), balance (3.0, 8.0), balance (8.0, 15.0),
                     balance (15.0, 30.0), strongestLineDb (out, 48000.0, 3.0, 8.0),
                     strongestLineDb (out, 48000.0, 8.0, 15.0));
        std::fflush (stdout);
    }
    std::printf ("\n");
}
} // namespace

int main (int argc, char** argv)
{
    // Has to live for the whole run: it sets up JUCE's message manager on this thread before the
    // first processor is made and takes it down when main returns.
    const juce::ScopedJuceInitialiser_GUI framework;
    // The title goes with the whole document; when sections are named, just their tables come out.
    if (argc < 2)
        std::printf ("# Behaviour at every setting, rate and block size\n\nPrinted whole by "
                     "`build/benchmarks/vorlo-behaviour > docs/behaviour.md`; each table by the command "
                     "beside it. Renders through the processor as a host runs it; deterministic: the same "
                     "build prints the same tables, and every block size the same audio.\n\n");
    // Sections print in this fixed order whatever the order of the arguments, and one named twice
    // prints once.
    if (wanted (argc, argv, "decay"))
        printDecay();
    if (wanted (argc, argv, "level"))
        printLevels();
    if (wanted (argc, argv, "t30"))
        printT30();
    if (wanted (argc, argv, "blocks"))
        printBlocks();
    if (wanted (argc, argv, "twice"))
        printTwice();
    if (wanted (argc, argv, "floor"))
        printFloor();
    return 0;
}
