// Renders the changes a mixing engineer makes while the song plays (automation,
// freeze, program changes, stages switching in or out, pre-delay moves) and the
// drive and shimmer on high sines through the processor, and prints what each
// change adds to the output. Deterministic: the same build prints the same table.

#include "TransitionAnalysis.h"
#include "TransitionCases.h"

#include <cstdio>

using namespace Transitions;

namespace
{
// Renders the same patch three times, differing only in how the parameter moves: not at all, in
// the parameter's steps, or afresh every block. Whatever stands above the floor column therefore
// comes from the move. The every-block result is printed first, though it is rendered last.
void printSweep (const char* name, const std::function<void (VorloProcessor&)>& setup, const char* id,
                 float from, float to, double frequency = 1000.0)
{
    // Analysis begins 2 s into the 4 s render, past the onset of the sine and the room's first
    // response.
    const auto start = 2 * static_cast<int> (rate);
    const auto steady = render (setup, none(), {frequency}, 0.5f, 4.0);
    const auto stepped = render (setup, sweep (id, from, to), {frequency}, 0.5f, 4.0);
    const auto fine = render (setup, sweepEveryBlock (id, from, to), {frequency}, 0.5f, 4.0);
    const auto floor = Analysis::worstProduct (steady, start, frequency);
    const auto a = Analysis::worstProduct (fine, start, frequency);
    const auto b = Analysis::worstProduct (stepped, start, frequency);
    std::printf ("| %s | %.1f dB at %.0f Hz | %.1f dB at %.0f Hz | %.1f dB |\n", name, a.levelDb, a.frequency,
                 b.levelDb, b.frequency, floor.levelDb);
}

// The setup shapes the steady signal before the event and the change is applied at 1.5 s, leaving
// half a second to measure. The channel matters only for changes that treat left and right
// differently.
void printEvent (const char* name, const std::function<void (VorloProcessor&)>& setup,
                 std::function<void (VorloProcessor&)> change, double frequency = 1000.0, int channel = 0)
{
    constexpr double eventSeconds = 1.5;
    const auto out = render (setup, at (eventSeconds, std::move (change)), {frequency}, 0.5f, 2.0, channel);
    // Rounds up to a block boundary, since a change sent between blocks can't be heard before the
    // next one starts. With blocks of 128 at 48 kHz, 72000 / 128 = 562.5 becomes 563, so the event
    // is placed at sample 72064.
    const auto eventSample = static_cast<int> (std::ceil (eventSeconds * rate / blockSize)) * blockSize;
    const auto e = Analysis::eventFigures (out, eventSample, rate, frequency);
    std::printf ("| %s | %.2f dB | %.2f dB | %.2f dB | %.1f dB | %.1f dB |\n", name, e.largestStepDb,
                 e.stepFloorDb, e.totalChangeDb, e.burstDb, e.floorDb);
}

void printAliases (const char* name, const std::function<void (VorloProcessor&)>& setup, double frequency,
                   float amplitude, std::initializer_list<double> watched)
{
    const auto out = render (setup, none(), {frequency}, amplitude, 3.0);
    // Half a transform early, so a window of fftSize samples from here is centred on 2 s.
    const auto start = 2 * static_cast<int> (rate) - Analysis::fftSize / 2;
    std::printf ("| %s |", name);
    // The watched frequencies are where a product is expected; the worst figure after them catches
    // one that lands elsewhere.
    for (auto f : watched)
        std::printf (" %.0f Hz: %.1f dB |", f, Analysis::levelAt (out, start, f, frequency));
    std::printf (" worst: %.1f dB |\n", Analysis::worstProduct (out, start, frequency).levelDb);
}
} // namespace

int main()
{
    // Has to outlive every processor the renders below create, so it is held for the whole of
    // main.
    const juce::ScopedJuceInitialiser_GUI framework;

    std::printf ("Automation over 4 s, 1 kHz sine at -6 dBFS, 48 kHz, block %d, on a fixed room with the "
                 "non-linear stages off: the strongest component other than the sine, relative to it. "
                 "The move is sent either as a fresh value every block or through the parameter, "
                 "whose steps (a hundredth of wet, 100 Hz of hf) land every few blocks "
                 "(floor: the same without the move)\n\n",
                 blockSize);
    std::printf ("| case | new value every block | in the parameter's steps | floor |\n|---|---|---|---|\n");
    printSweep ("wet 0 -> 1", cleanPatch, VorloParams::wet, 0.0f, 1.0f);
    printSweep ("gain 1 -> 0.25 (wet 0.5)", cleanPatch, VorloParams::gain, 1.0f, 0.25f);
    printSweep ("hf 5000 -> 1000 (wet 0.5)", cleanPatch, VorloParams::hf, 5000.0f, 1000.0f);
    printSweep ("lf 20 -> 800 (wet 0.5)", cleanPatch, VorloParams::lf, 20.0f, 800.0f);
    printSweep ("tail 0.2 -> 1 (wet 0.5)", cleanPatch, VorloParams::tail, 0.2f, 1.0f);
    // At 1 kHz every whole-millisecond step would be whole periods, and hidden.
    printSweep ("predelay 0 -> 120 ms (wet 0.5, 750 Hz sine)", cleanPatch, VorloParams::predelay, 0.0f,
                120.0f, 750.0);

    std::printf ("\nOne change at 1.5 s on a 1 kHz sine (SMALL ROOM: its program values on a fixed room): "
                 "largest level change within 1 ms, total "
                 "change over 200 ms, and the peak above 12 kHz around the change; each beside the same "
                 "figure in the steady signal before it (peaks relative to the sine)\n\n");
    std::printf ("| case | largest 1 ms step | step floor | total | burst | floor |\n"
                 "|---|---|---|---|---|---|\n");
    auto program0 = smallRoom;
    printEvent ("freeze on (SMALL ROOM)", program0,
                [] (VorloProcessor& p) { set (p, VorloParams::freeze, 1.0f); });
    // Freeze is already on in the setup, so the event measured is its release.
    printEvent (
        "freeze off (SMALL ROOM)",
        [] (VorloProcessor& p)
        {
            seededRoom (p);
            set (p, VorloParams::freeze, 1.0f);
        },
        [] (VorloProcessor& p) { set (p, VorloParams::freeze, 0.0f); });
    printEvent ("program SMALL ROOM -> PLATE", program0, [] (VorloProcessor& p) { p.setCurrentProgram (4); });
    // Each stage goes from exactly 0 to a barely audible 0.01, so a jump in the figures points to
    // the stage switching in rather than to the amount of effect.
    for (const auto* id : {VorloParams::drive, VorloParams::press, VorloParams::shimmer, VorloParams::delay})
    {
        const auto name = juce::String (id) + " 0 -> 0.01 (unit response)";
        // The pointer belongs to the string above, which lives until the end of this pass and so
        // outlasts the call.
        printEvent (
            name.toRawUTF8(),
            [id] (VorloProcessor& p)
            {
                identityPatch (p);
                set (p, id, 0.0f);
            },
            [id] (VorloProcessor& p) { set (p, id, 0.01f); });
    }
    // The 51 ms move is 38.25 periods at 750 Hz, so the old and new delays differ by a quarter
    // period. At 1 kHz it would be 51 whole periods and the jump would vanish.
    printEvent (
        "predelay 20 -> 71 ms (750 Hz sine)",
        [] (VorloProcessor& p)
        {
            cleanPatch (p);
            set (p, VorloParams::predelay, 20.0f);
        },
        [] (VorloProcessor& p) { set (p, VorloParams::predelay, 71.0f); }, 750.0);

    // The frequency is spelled out at its default only to reach the channel argument after it; 1
    // is the right.
    printEvent (
        "haas on, right channel (SMALL ROOM)", program0,
        [] (VorloProcessor& p) { set (p, VorloParams::haas, 1.0f); }, 1000.0, 1);
    printEvent (
        "haas off, right channel (SMALL ROOM)",
        [] (VorloProcessor& p)
        {
            smallRoom (p);
            set (p, VorloParams::haas, 1.0f);
        },
        [] (VorloProcessor& p) { set (p, VorloParams::haas, 0.0f); }, 1000.0, 1);

    std::printf ("\nStages on a high sine through a unit response (tail off), relative to the sine\n\n");
    std::printf ("| case | components | |||\n|---|---|---|---|---|\n");
    // The watched values are odd harmonics of 11 kHz folded at 48 kHz: the third, 33 kHz, lands on
    // 48 - 33 = 15; the fifth, 55, on 55 - 48 = 7; the seventh, 77, on 96 - 77 = 19. The amplitude
    // 0.891 is -1 dBFS.
    printAliases ("drive 1, 11 kHz at -1 dBFS",
                  [] (VorloProcessor& p)
                  {
                      identityPatch (p);
                      set (p, VorloParams::drive, 1.0f);
                  },
                  11000.0, 0.891f, {15000.0, 7000.0, 19000.0});
    // An octave above 15 kHz is 30 kHz, beyond the 24 kHz limit, and would fold to 48 - 30 = 18
    // kHz.
    printAliases ("shimmer 1, 15 kHz at -6 dBFS",
                  [] (VorloProcessor& p)
                  {
                      identityPatch (p);
                      set (p, VorloParams::shimmer, 1.0f);
                  },
                  15000.0, 0.5f, {18000.0});
    // Here the octave, 7 kHz, fits below 24 kHz, so the watched figure is the level of the
    // intended tone and not of an alias: a low reading means the shimmer itself is weak.
    printAliases ("shimmer 1, 3.5 kHz at -6 dBFS (octave tone)",
                  [] (VorloProcessor& p)
                  {
                      identityPatch (p);
                      set (p, VorloParams::shimmer, 1.0f);
                  },
                  3500.0, 0.5f, {7000.0});
    return 0;
}
