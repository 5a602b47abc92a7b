#!/usr/bin/env python3
"""Turns the CSV files written by vorlo-bench into docs/benchmarks.md and the
plot docs/benchmarks.png. Called by scripts/bench.sh.

Each section of the report has its own CSV in the results folder (load, paced,
state, instances, change), with a .conditions file saying when it ran. A
section without figures keeps its text, its goals and its row of the conditions
table from the report being replaced, so measuring one section again rewrites
the whole report without losing the others."""

import argparse
import csv
import math
import os
import re
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import matplotlib.ticker  # noqa: E402

NAMES = ["SMALL ROOM", "CHAMBER", "SPRING", "AMBIANCE", "PLATE", "TUNNEL", "CONCERT HALL",
         "CATHEDRAL", "DARK SHIMMER", "BIG TUBE", "EVERLASTING"]
PEERS = [("lsp", "LSP Impulse Reverb"), ("x42", "x42 zero-latency convolver")]
LABELS = {"vorlo": "Vorlo (whole chain)", "lsp": "LSP Impulse Reverb",
          "x42": "x42 zero-latency convolver", "dragonfly": "Dragonfly Hall (algorithmic)"}
SUBJECTS = ["vorlo", "lsp", "x42", "dragonfly"]

# What each section owns in the report: its row of the conditions table, its
# headings and the first words of its goals.
SECTIONS = {
    "load": ("Load, back to back", ["Vorlo against the peers, 48 kHz stereo",
                                    "Before and after the optimisation (Vorlo, 48 kHz)",
                                    "How the convolution keeps the worst block low",
                                    "Vorlo, every program, rate and block size"],
             ["Average load at 48 kHz", "Worst block ≤ 50 % of the period for blocks", "Vorlo's whole chain"]),
    "paced": ("Paced against back to back", ["Paced against back to back"], ["Paced worst block"]),
    "state": ("State calls", ["State calls"], ["Saving a 60-s", "Restoring a 60-s"]),
    "instances": ("Many instances", ["Many instances"], ["16 instances"]),
    "change": ("Changing the response", ["Changing the response"],
               ["Message thread blocked", "A save during a rebuild"]),
}
ORDER = ["Vorlo against the peers, 48 kHz stereo", "Paced against back to back", "State calls", "Many instances",
         "Changing the response", "Before and after the optimisation (Vorlo, 48 kHz)",
         "How the convolution keeps the worst block low", "Vorlo, every program, rate and block size"]


def fmt(value):
    if value is None:
        return "–"
    return f"{value:.1f}" if abs(value) >= 10 else f"{value:.2f}"


def read_csv(path):
    if not path or not os.path.exists(path):
        return []
    with open(path) as f:
        return list(csv.DictReader(f))


def read_load(path, paced=False):
    """Rows keyed by (subject, program, rate, block); files written before
    pacing existed hold back-to-back figures only."""
    rows = {}
    for r in read_csv(path):
        if (r.get("paced") or "0") != ("1" if paced else "0"):
            continue
        key = (r["subject"], int(r["program"]), int(r["rate"]), int(r["block"]))
        rows[key] = {k: float(r[k]) for k in ("avg_load", "worst_block", "process_load", "latency",
                                              "ir_seconds", "response_level")}
    return rows


def unloaded_peers(rows):
    """Convolvers whose output stayed silent after a click: the response never
    reached them, so their figures are not the cost of a convolution."""
    silent = set()
    for s, _ in PEERS:
        levels = [r["response_level"] for k, r in rows.items() if k[0] == s]
        if levels and max(levels) == 0.0:
            silent.add(s)
    return silent


SILENT = set()


def cell(rows, subject, program, rate, block, field):
    if subject in SILENT and rows is not None:
        return None
    if subject == "dragonfly":
        program = 0
    r = rows.get((subject, program, rate, block))
    return None if r is None else r[field]


def programs_in(rows):
    return sorted({k[1] for k in rows if k[0] == "vorlo"})


def blocks_in(rows, rate):
    return sorted({k[3] for k in rows if k[2] == rate})


def met(ok):
    return "**met**" if ok else "**not met**"


# ---------------------------------------------------------------------------
# Load, back to back

def load_goals(rows):
    out = []
    progs = programs_in(rows)
    rate = 48000
    avg128 = [v for v in (cell(rows, "vorlo", p, rate, 128, "avg_load") for p in progs) if v is not None]
    worst = [(p, b, cell(rows, "vorlo", p, rate, b, "worst_block")) for p in progs
             for b in blocks_in(rows, rate) if b >= 256]
    worst = [w for w in worst if w[2] is not None]
    if avg128:
        out.append(f"- Average load at 48 kHz, block 128, every program ≤ 3 %: {met(max(avg128) <= 3.0)} "
                   f"(highest {fmt(max(avg128))} %).")
    if worst:
        bad = [w for w in worst if w[2] > 50.0]
        out.append(f"- Worst block ≤ 50 % of the period for blocks ≥ 256 at 48 kHz: {met(not bad)}"
                   + (f" ({len(bad)} of {len(worst)} cases above: " +
                      ", ".join(f"{NAMES[p]} @{b} {fmt(v)} %" for p, b, v in bad[:6]) + ")" if bad else
                      f" (highest {fmt(max(w[2] for w in worst))} %)."))
    cheaper, total, losses = 0, 0, []
    for p in progs:
        for b in blocks_in(rows, rate):
            v = cell(rows, "vorlo", p, rate, b, "process_load")
            peers = [x for x in (cell(rows, s, p, rate, b, "process_load") for s, _ in PEERS) if x is not None]
            if v is None or not peers:
                continue
            total += 1
            if v < min(peers):
                cheaper += 1
            else:
                losses.append(f"{NAMES[p]} @{b}")
    if not total:
        out.append("- Vorlo's whole chain cheaper than the fastest peer's convolution: **not measured**, no peer "
                   "convolver had the response in force.")
    else:
        out.append(f"- Vorlo's whole chain cheaper than the fastest peer's convolution (CPU of all threads, 48 kHz): "
                   f"{met(cheaper == total)}, cheaper in {cheaper} of {total} cases"
                   + (f"; not in: {', '.join(losses[:8])}{' …' if len(losses) > 8 else ''}." if losses else "."))
    return out


def peer_tables(rows, blocks):
    rate = 48000
    out = ["## Vorlo against the peers, 48 kHz stereo\n",
           "Back to back. Average load / worst block, in % of one core and of the block period, audio thread "
           "only; in brackets the CPU of all the plug-in's threads relative to audio time (x42 and LSP may do "
           "part of their work on their own threads). The peers convolve the same shaped response Vorlo uses; "
           "Dragonfly runs its default hall and is the same in every row.\n"]
    for b in blocks:
        out.append(f"### Block {b} ({1000.0 * b / rate:.2f} ms)\n")
        out.append("| Program | Response (s) |" + "".join(f" {LABELS[s]} |" for s in SUBJECTS))
        out.append("|---|---:|" + "---:|" * 4)
        for p in programs_in(rows):
            line = f"| {NAMES[p]} | {fmt(cell(rows, 'vorlo', p, rate, b, 'ir_seconds'))} |"
            for s in SUBJECTS:
                a = cell(rows, s, p, rate, b, "avg_load")
                w = cell(rows, s, p, rate, b, "worst_block")
                c = cell(rows, s, p, rate, b, "process_load")
                line += " – |" if a is None else f" {fmt(a)} / {fmt(w)} ({fmt(c)}) |"
            out.append(line)
        out.append("")
    return out


def vorlo_tables(rows):
    out = ["## Vorlo, every program, rate and block size\n", "Back to back. Average load % / worst block %.\n"]
    for rate in sorted({k[2] for k in rows if k[0] == "vorlo"}):
        blocks = blocks_in(rows, rate)
        out.append(f"### {rate / 1000:g} kHz\n")
        out.append("| Program |" + "".join(f" {b} |" for b in blocks))
        out.append("|---|" + "---:|" * len(blocks))
        for p in programs_in(rows):
            line = f"| {NAMES[p]} |"
            for b in blocks:
                a = cell(rows, "vorlo", p, rate, b, "avg_load")
                w = cell(rows, "vorlo", p, rate, b, "worst_block")
                line += " – |" if a is None else f" {fmt(a)} / {fmt(w)} |"
            out.append(line)
        out.append("")
    return out


def before_after(rows, stages, blocks):
    stages = [(label, src) for label, src in stages if src] + [("after", rows)]
    if len(stages) < 2:
        return []
    rate = 48000
    out = ["## Before and after the optimisation (Vorlo, 48 kHz)\n",
           "Before: the framework's convolution engine in its default configuration (uniform partitions of "
           "the block size). Interim: the framework's engine with a non-uniform head (block-size partitions "
           "for the first 8192 samples, 8192-sample partitions after) on FFTW, the state of the previous "
           "report. After: Vorlo's own engine (below). Average load % / worst block %, back to back.\n"]
    for b in blocks:
        out.append(f"### Block {b}\n")
        out.append("| Program |" + "".join(f" {label} |" for label, _ in stages))
        out.append("|---|" + "---:|" * len(stages))
        for p in programs_in(rows):
            line = f"| {NAMES[p]} |"
            for _, src in stages:
                a = cell(src, "vorlo", p, rate, b, "avg_load")
                w = cell(src, "vorlo", p, rate, b, "worst_block")
                line += " – |" if a is None else f" {fmt(a)} / {fmt(w)} |"
            out.append(line)
        out.append("")
    return out


def engine_section(rows):
    rate = 48000
    progs = programs_in(rows)
    if not progs:
        return []
    longest = max(progs, key=lambda p: cell(rows, "vorlo", p, rate, 128, "ir_seconds") or 0)
    out = ["## How the convolution keeps the worst block low\n",
           "The framework's engine computes each long partition in the one callback that completes its "
           "input, a burst proportional to the response length that does not shrink with the block. Vorlo's "
           "engine (`source/dsp/ConvolutionEngine`) filters the response's first 64 taps directly and cuts the "
           "rest into partitions that grow eightfold from 64 samples up to 16384, the same at every block "
           "size. A partition of size L past the first level starts 2L into the response, so "
           "its result is due one whole frame of L samples after its input is complete; the frame's forward "
           "transform, its multiply-adds (one per partition) and its inverse transform are spread evenly "
           "over the callbacks of that frame. The first level's 64-sample frames are computed as each "
           "completes, so the latency stays 0, and the output is the plain convolution (checked against a "
           "direct convolution to 1e-4 of the peak in the unit tests). FFTW runs on plans made for fixed "
           "out-of-place buffers, which never allocate. For "
           f"{NAMES[longest]} ({fmt(cell(rows, 'vorlo', longest, rate, 128, 'ir_seconds'))} s) at 48 kHz, "
           "back to back:\n",
           "| Block | Period (ms) | Average load % | Worst block % | Worst block (ms CPU) |",
           "|---:|---:|---:|---:|---:|"]
    for b in blocks_in(rows, rate):
        a = cell(rows, "vorlo", longest, rate, b, "avg_load")
        w = cell(rows, "vorlo", longest, rate, b, "worst_block")
        if a is None:
            continue
        period = 1000.0 * b / rate
        out.append(f"| {b} | {period:.2f} | {fmt(a)} | {fmt(w)} | {w * period / 100.0:.2f} |")
    out.append("")
    return out


def plot(rows, path, before=None):
    rate = 48000
    progs = programs_in(rows)
    if not progs:
        return
    longest = max(progs, key=lambda p: cell(rows, "vorlo", p, rate, 128, "ir_seconds") or 0)
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.6))
    for ax, field, title in ((axes[0], "avg_load", "Average load (% of one core)"),
                             (axes[1], "worst_block", "Worst block (% of the block period)")):
        for subject, style in (("vorlo", "o-"), ("lsp", "s--"), ("x42", "^--"), ("dragonfly", "x:")):
            blocks = [b for b in blocks_in(rows, rate) if cell(rows, subject, longest, rate, b, field) is not None]
            if not blocks:
                continue
            values = [cell(rows, subject, longest, rate, b, field) for b in blocks]
            label = LABELS[subject] + ("" if subject == "dragonfly" else f", {NAMES[longest]}")
            ax.plot(blocks, values, style, label=label)
            if subject == "vorlo":
                lows = [min(cell(rows, subject, p, rate, b, field) or 0 for p in progs) for b in blocks]
                highs = [max(cell(rows, subject, p, rate, b, field) or 0 for p in progs) for b in blocks]
                ax.fill_between(blocks, lows, highs, alpha=0.15, label="Vorlo, range over all programs")
        if before:
            blocks = [b for b in blocks_in(before, rate) if cell(before, "vorlo", longest, rate, b, field) is not None]
            if blocks:
                ax.plot(blocks, [cell(before, "vorlo", longest, rate, b, field) for b in blocks], "o:",
                        color="grey", label=f"Vorlo before (default engine), {NAMES[longest]}")
        ax.set_xscale("log", base=2)
        ax.set_yscale("log")
        ax.yaxis.set_major_formatter(matplotlib.ticker.FormatStrFormatter("%g"))
        ax.set_xticks(blocks_in(rows, rate))
        ax.set_xticklabels([str(b) for b in blocks_in(rows, rate)])
        ax.set_xlabel("Block size (samples, 48 kHz stereo), back to back")
        ax.set_title(title)
        ax.grid(True, which="both", alpha=0.3)
    axes[0].axhline(3.0, color="grey", lw=0.8)
    axes[1].axhline(50.0, color="grey", lw=0.8)
    axes[1].legend(fontsize=7, loc="upper right")
    fig.tight_layout()
    fig.savefig(path, dpi=110)


# ---------------------------------------------------------------------------
# Paced against back to back

def paced_section(path):
    both = {False: read_load(path, False), True: read_load(path, True)}
    rows = both[True]
    if not rows:
        return [], []
    rate = 48000
    out = ["## Paced against back to back\n",
           "The same instance, response and input measured twice at 48 kHz: back to back, every block straight "
           "after the last, as in the tables above; and paced, one block per period of the audio device with "
           "the thread asleep until the next period starts, as a host's audio thread runs. Between two paced "
           "blocks other work (here: other builds on the same two cores) takes the caches, so a paced block "
           "often finds its data gone. Average load % / worst block %, audio thread only.\n"]
    for b in blocks_in(rows, rate):
        out.append(f"### Block {b} ({1000.0 * b / rate:.2f} ms)\n")
        out.append("| Program | Response (s) |" + "".join(f" {LABELS[s]}: back to back | paced |" for s in SUBJECTS))
        out.append("|---|---:|" + "---:|---:|" * len(SUBJECTS))
        for p in programs_in(rows):
            line = f"| {NAMES[p]} | {fmt(cell(rows, 'vorlo', p, rate, b, 'ir_seconds'))} |"
            for s in SUBJECTS:
                for paced in (False, True):
                    a = cell(both[paced], s, p, rate, b, "avg_load")
                    w = cell(both[paced], s, p, rate, b, "worst_block")
                    line += " – |" if a is None else f" {fmt(a)} / {fmt(w)} |"
            out.append(line)
        out.append("")

    goals = []
    worst = [(p, cell(rows, "vorlo", p, rate, 64, "worst_block")) for p in programs_in(rows)]
    worst = [w for w in worst if w[1] is not None]
    if worst:
        bad = [w for w in worst if w[1] > 50.0]
        highest = max(worst, key=lambda w: w[1])
        goals.append(f"- Paced worst block ≤ 50 % of the period at block 64, 48 kHz, every program: {met(not bad)} "
                     f"(highest {fmt(highest[1])} %, {NAMES[highest[0]]}"
                     + (f"; above: {', '.join(NAMES[p] for p, _ in bad)}" if bad else "") + ").")
    return out, goals


# ---------------------------------------------------------------------------
# State calls

def state_section(path):
    rows = read_csv(path)
    if not rows:
        return [], []
    by = defaultdict(dict)
    for r in rows:
        by[float(r["seconds"])][r["call"]] = {k: float(r.get(k) or -1) for k in ("best_ms", "median_ms", "fresh_ms",
                                                                                "peak_extra_mb", "state_mb")}
    out = ["## State calls\n",
           "A custom stereo response at 48 kHz, saved and restored through the built VST3 bundle. Save and "
           "restore: the plug-in's component `getState`/`setState`, called as a VST3 host calls them, timed to "
           "their return (the framework's VST3 layer inside the plug-in turns them into "
           "`getStateInformation`/`setStateInformation`); the restore returns once the response is installed, "
           "its rebuild follows on the plug-in's own threads (see *Changing the response*). Framework host: "
           "the framework's own hosting layer, which wraps the component's state in base-64 text inside XML; "
           "that wrapping is the framework host's cost, shown for comparison. Warm: after one untimed call of "
           "the same kind, so the heap still holds the blocks it freed, as a host's repeated saves find it; best "
           "and median in ms. Fresh: the heap's free memory handed back to the system (`malloc_trim`) before "
           "each call, so every page the call uses is mapped anew, as the first save of a session finds it; "
           "median in ms. Mapping a page costs a fault on this virtual machine, so a call that needs tens of "
           "megabytes of fresh memory is slower by about as much again. The heap keeps a freed block for reuse "
           "only below its mapping threshold, which it raises to the largest mapped block freed so far (at most "
           "32 MB); a 60-s state (31 MB) sits at that limit, so whether its warm calls find reused memory "
           "depends on what the process freed before them, and they may cost as much as fresh ones. Peak "
           "extra memory: how far the "
           "process's peak resident memory rose above the resident memory before a fresh call (the kernel's "
           "high-water mark, reset before each call), the host's stream that receives the state included.\n",
           "| Response | State (MB) | Save, warm (ms) | Save, fresh (ms) | Save: peak extra memory (MB) | "
           "Restore returns, warm (ms) | Restore, fresh (ms) | Restore: peak extra memory (MB) | "
           "Framework host save, warm / fresh (ms) | Framework host restore, warm / fresh (ms) |",
           "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for seconds in sorted(by):
        c = by[seconds]

        def get(call, key):
            return fmt(c[call][key]) if call in c and c[call][key] >= 0 else "–"

        def warm(call):
            return f"{get(call, 'best_ms')} / {get(call, 'median_ms')}"

        size = c.get("save", {}).get("state_mb")
        out.append(f"| {seconds:g} s | {fmt(size)} | {warm('save')} | {get('save', 'fresh_ms')} | "
                   f"{get('save', 'peak_extra_mb')} | {warm('restore')} | {get('restore', 'fresh_ms')} | "
                   f"{get('restore', 'peak_extra_mb')} | {get('host_save', 'median_ms')} / "
                   f"{get('host_save', 'fresh_ms')} | {get('host_restore', 'median_ms')} / "
                   f"{get('host_restore', 'fresh_ms')} |")
    out.append("")

    goals = []
    longest = by.get(max(by)) if by else None
    if longest and max(by) >= 60 and "save" in longest and "restore" in longest:
        for call, limit, text in (("save", 50.0, "Saving a 60-s custom response ≤ 50 ms (the component's `getState`)"),
                                  ("restore", 150.0, "Restoring a 60-s custom response returns ≤ 150 ms (the "
                                                     "component's `setState`)")):
            warm_ms, fresh_ms = longest[call]["median_ms"], longest[call]["fresh_ms"]
            line = f"- {text}: {met(warm_ms <= limit)} with the heap warm (median {fmt(warm_ms)} ms)"
            if fresh_ms >= 0:
                line += f"; {met(fresh_ms <= limit)} with fresh memory (median {fmt(fresh_ms)} ms)"
            goals.append(line + ".")
    return out, goals


# ---------------------------------------------------------------------------
# Many instances

DIRECT_TAPS, LARGEST_PARTITION, GROWTH = 64, 16384, 8


def engine_levels(length):
    """The partition levels of source/dsp/ConvolutionEngine for a response of
    `length` samples, after the first taps it filters directly: (partition
    size, partitions)."""
    size = start = DIRECT_TAPS
    levels = []
    while start < length:
        grows = size < LARGEST_PARTITION
        next_size = min(size * GROWTH, LARGEST_PARTITION)
        end = min(length, 2 * next_size) if grows else length
        levels.append((size, math.ceil((end - start) / size)))
        start, size = end, next_size
    return levels


def expected_memory(row):
    """What Vorlo's buffers should hold for one instance, in bytes, as
    source/dsp/ConvolutionEngine, source/ir/IRPipeline and the chain's
    stages in source/dsp allocate them."""
    n, block, rate = int(row["ir_samples"]), int(row["block"]), int(row["rate"])
    levels = engine_levels(n)
    f, ch = 4, 2
    spectra = sum(ch * p * (size + 1) * 2 * f for size, p in levels)
    work = sum(ch * f * (2 * (size + 1) + 3 * size + 4 * size + 2 * (size + 1)) for size, _ in levels)
    layout = " + ".join(f"{p}×{size}" for size, p in levels)
    reverb_floats = sum(round((c + s) * rate / 44100) for c in (1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617)
                        for s in (0, 23)) + sum(round((a + s) * rate / 44100) for a in (556, 441, 341, 225)
                                                for s in (0, 23))
    return [
        ("Response spectra (engine)", spectra,
         f"{layout} partitions per channel; each partition of L samples kept as L + 1 complex bins of its "
         "2L-point transform: 8 bytes per response sample and channel"),
        ("Input spectra (engine)", spectra,
         "the last transformed input segments, one per partition and channel, laid out like the response "
         "spectra: another 8 bytes per response sample and channel"),
        ("Engine work buffers", work,
         "per level and channel: the transform's time and frequency buffers, accumulators, segment, carry and "
         "frame output"),
        ("Source response (`IRSource`)", int(row["source_channels"]) * int(row["source_samples"]) * f,
         f"{row['source_channels']} × {int(row['source_samples']):,} samples at {int(row['source_rate']) / 1000:g} kHz, "
         "kept for the next shaping and for saving"),
        ("Shaped response (in `IRPipeline::rebuild`)", 0,
         f"{ch} × {n:,} samples ({ch * n * f / 1e6:.1f} MB) while a rebuild runs; freed once the engine is built"),
        ("Pre-delay line", 2 * (int(0.5 * rate) + 1) * f,
         f"2 × {int(0.5 * rate) + 1:,} samples: half a second, the longest time the line holds"),
        ("Echo, shimmer and Haas rings", (2 * int(0.7 * rate) + 2 * int(0.2 * rate) + int(0.018 * rate) + 1) * f,
         "0.7 s and 0.2 s per channel, 18 ms"),
        ("Tail network", reverb_floats * f, "8 combs and 4 all-passes per channel"),
        ("Oversampled drive, scratch and fade buffers",
         (2 * block * (2 + 4) + 2 * block + 3 * block + 2 * 256 + 3 * 2 * block + 2 * block) * f,
         "4× oversampling at 48 kHz (two half-band stages), block-sized scratch"),
    ]


def instances_section(path):
    rows = read_csv(path)
    if not rows:
        return [], []
    by = {(r["subject"], int(r["program"]), int(r["count"])): r for r in rows}
    out = ["## Many instances\n",
           "Instances of one plug-in with one program in one process, at 48 kHz, block 128, played in turn on "
           "one audio thread, paced as a host's single-threaded mixer plays them; LSP's convolver loads the same "
           "shaped response Vorlo convolves. CPU in % of one core: the audio thread for all instances, its "
           "longest period (all instances' blocks) in % of the period and the period time that one period in a "
           "hundred exceeds (less at the mercy of the machine's other work than the single longest), and every "
           "thread of the process. Vorlo's engine computes a long partition's transforms in a few chosen blocks "
           "of its frame, counted from the block its response started playing in: instances whose responses "
           "start together, as after a session is opened and played, do theirs in the same blocks, and those "
           "periods are the busiest one in a hundred. Memory: "
           "the process's resident memory and the bytes its heap holds (`mallinfo2`: every arena and mapped "
           "block), above what the process held before the first instance, once every response is in force; "
           "the first instance also loads the plug-in's code. All threads include what the process spends whatever "
           "the number of instances: the framework's message thread inside Vorlo, which waits for its messages "
           "(our framework patch; unpatched, it polls its queue every millisecond), and the host's own threads. "
           "Each further instance: the difference between "
           "the largest group and one instance, divided among the instances added.\n",
           "| Program | Plug-in | Instances | Audio thread (%) | per instance | Worst period (%) | 1 % of periods "
           "above (%) | All threads (%) | per instance | Resident (MB) | Heap (MB) | Each further instance: resident "
           "/ heap (MB) |",
           "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    goals = []
    for program in sorted({k[1] for k in by}, reverse=True):
        for subject in ("vorlo", "lsp"):
            counts = sorted(k[2] for k in by if k[0] == subject and k[1] == program)
            for n in counts:
                r = by[(subject, program, n)]
                per = float(r["process_load"]) / n
                further = "–"
                if n > 1 and (subject, program, 1) in by:
                    one = by[(subject, program, 1)]
                    further = (f"{fmt((float(r['resident_mb']) - float(one['resident_mb'])) / (n - 1))} / "
                               f"{fmt((float(r['heap_mb']) - float(one['heap_mb'])) / (n - 1))}")
                out.append(f"| {NAMES[program]} | {LABELS[subject]} | {n} | {fmt(float(r['audio_load']))} | "
                           f"{fmt(float(r['audio_load']) / n)} | {fmt(float(r['worst_period']))} | "
                           f"{fmt(float(r['busy_period'])) if 'busy_period' in r else '–'} | "
                           f"{fmt(float(r['process_load']))} | {fmt(per)} | "
                           f"{fmt(float(r['resident_mb']))} | {fmt(float(r['heap_mb']))} | {further} |")
    out.append("")

    for program in sorted({k[1] for k in by if k[0] == "vorlo"}, reverse=True):
        counts = sorted(k[2] for k in by if k[0] == "vorlo" and k[1] == program)
        if len(counts) < 2:
            continue
        one, many = by[("vorlo", program, counts[0])], by[("vorlo", program, counts[-1])]
        n = counts[-1]
        heap_each = (float(many["heap_mb"]) - float(one["heap_mb"])) / (n - 1)
        goals.append(f"- {n} instances of {NAMES[program]} (block 128, no goal set): per instance "
                     f"{fmt(float(many['audio_load']) / n)} % of one core on the audio thread and "
                     f"{fmt(float(many['process_load']) / n)} % on all threads, against "
                     f"{fmt(float(one['audio_load']))} % and {fmt(float(one['process_load']))} % for one alone; "
                     f"worst period {fmt(float(many['worst_period']))} % of the period"
                     + (f", one period in a hundred above {fmt(float(many['busy_period']))} %"
                        if "busy_period" in many else "")
                     + f"; {fmt(heap_each)} MB of heap per further instance.")
        parts = expected_memory(many)
        total = sum(b for _, b, _ in parts)
        seconds = int(many["ir_samples"]) / int(many["rate"])
        raw = 2 * int(many["ir_samples"]) * 4
        out.append(f"### What one instance of {NAMES[program]} should hold\n")
        out.append(f"The shaped response is {seconds:.1f} s, {int(many['ir_samples']):,} samples per channel: "
                   f"{raw / 1e6:.1f} MB as stereo floats. Buffers as the engine and the processor allocate them "
                   "for 48 kHz, block 128:\n")
        out.append("| Buffer | MB | Why |")
        out.append("|---|---:|---|")
        for name, size, why in parts:
            out.append(f"| {name} | {size / 1e6:.2f} | {why} |")
        out.append(f"| **Total** | **{total / 1e6:.2f}** | {total / raw:.1f} × the response's samples |")
        out.append(f"| Measured, each further instance (heap) | {heap_each:.2f} | |")
        out.append("")
    return out, goals


# ---------------------------------------------------------------------------
# Changing the response

def change_section(path):
    rows = read_csv(path)
    if not rows:
        return [], []
    out = ["## Changing the response\n",
           "Two instances play the same noise in real time on one audio thread (48 kHz, block 128); one of them "
           "gets the change. They play bit for bit the same until the new response starts to fade in, so the "
           "first output sample where they differ by more than −60 dBFS is the moment the new response is "
           "heard; its 50 ms cross-fade follows. A custom response arrives through the component's "
           "`setState` (as a VST3 host restores it), from one response of the same length to another; a "
           "program change is the host's program change, and a state restore the component's `setState` with a "
           "program's state, both from a custom response with the program's own settings, so only the response "
           "changes. Host call: how long the host's thread waited for the call; host message thread: the "
           "longest single message the host's message loop handled until the response was heard. Plug-in "
           "message thread: the longest stretch the plug-in's message thread was busy without a break from the "
           "call until the response was heard (sampled every 0.5 ms; running or waiting for a core). This host "
           "gives the plug-in no run loop, so the framework runs that thread inside the plug-in; a host that "
           "hands the plug-in its run loop (every Linux VST3 host does once the editor has been opened) runs the "
           "same work on its own GUI thread, so that thread is blocked for the longest of these three. Other "
           "plug-in threads: the same for the plug-in's other threads, where the rebuild runs (it holds up no "
           "host thread). Off-audio CPU: every thread but the audio thread, from the call until the response "
           "was heard.\n",
           "| Change | Response (s) | Heard after (ms) | Host call (ms) | Host message thread, longest (ms) | "
           "Plug-in message thread, longest busy (ms) | Message thread blocked (ms) | Other plug-in threads, "
           "longest busy (ms) | Off-audio CPU (ms) |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    blocked = []
    save_row = None
    for r in rows:
        if r["kind"] == "save during rebuild":
            save_row = r
            continue
        what = {"custom": "custom response", "program": f"program {r['what']}",
                "restore": f"state restore, {r['what']}"}[r["kind"]]
        latency = float(r["latency_ms"])
        call, host = float(r["call_ms"]), float(r["host_thread_longest_ms"])
        busy, others = float(r["message_thread_longest_ms"]), float(r.get("other_threads_longest_ms") or 0)
        longest = max(call, host, busy)
        blocked.append((longest, f"{what}, {float(r['seconds']):.1f} s"))
        out.append(f"| {what} | {fmt(float(r['seconds']))} | {fmt(latency) if latency >= 0 else 'not heard'} | "
                   f"{fmt(call)} | {fmt(host)} | {fmt(busy)} | {fmt(longest)} | {fmt(others)} | "
                   f"{fmt(float(r['off_audio_cpu_ms']))} |")
    out.append("")

    goals = []
    if blocked:
        worst = max(blocked)
        over = [w for b, w in blocked if b > 10.0]
        goals.append(f"- Message thread blocked ≤ 10 ms by a program change, a custom response load or a state "
                     f"restore (the longest of the host call, the host's longest message and the plug-in's longest "
                     "message-thread task): "
                     f"{met(not over)} (longest {fmt(worst[0])} ms, {worst[1]}; {len(over)} of {len(blocked)} "
                     "changes above).")
    if save_row is not None and float(save_row["save_ms"]) < 0:
        goals.append("- A save during a rebuild does not wait for it: **not measured**, the rebuild of a "
                     f"{save_row['what']} response was over before the save could be made.")
    elif save_row is not None:
        save, cpu = float(save_row["save_ms"]), float(save_row["save_cpu_ms"])
        sleeps = int(save_row["save_sleeps"])
        running = save_row["save_rebuild_still_running"] == "1"
        on_message_thread = float(save_row["message_thread_longest_ms"]) >= float(
            save_row.get("other_threads_longest_ms") or 0)
        rebuild = max(float(save_row["message_thread_longest_ms"]), float(save_row.get("other_threads_longest_ms") or 0))
        where = "message thread" if on_message_thread else "other threads"
        out.append(f"A save during a rebuild: the host's thread called the component's `getState` once the plug-in's "
                   f"{where} had been busy rebuilding a {save_row['what']} response for "
                   f"{fmt(float(save_row['save_rebuild_elapsed_ms']))} ms. The save took {fmt(save)} ms ({fmt(cpu)} ms "
                   f"of its thread's CPU; "
                   + ("the thread never went to sleep, so it waited on no lock" if sleeps == 0 else
                      f"the thread went to sleep {sleeps} times, on a lock or on the kernel's memory map while the "
                      "rebuild allocates")
                   + ") and returned "
                   + ("while the rebuild was still running" if running else "after the rebuild had ended")
                   + f" (the rebuild's busy stretch: {fmt(rebuild)} ms)."
                   + (" Called on the thread that runs the rebuild, as a host that lent the plug-in its run loop "
                      "would call it, the save could only start once the rebuild had finished." if on_message_thread
                      else "") + "\n")
        goals.append(f"- A save during a rebuild does not wait for it (`getStateInformation` never waits for a "
                     f"rebuild): {met(running)} ({fmt(save)} ms during a {fmt(rebuild)} ms rebuild of a "
                     f"{save_row['what']} response on the plug-in's {where})"
                     + ("; **not met** on a host's GUI thread that runs the plug-in's messages, where it queues "
                        "behind the whole rebuild." if on_message_thread else "."))
    return out, goals


# ---------------------------------------------------------------------------
# Assembly

def split_sections(text):
    """The report's level-2 sections by heading, and its preamble."""
    parts, current, heading = {}, [], None
    for line in text.splitlines():
        if line.startswith("## "):
            if heading is not None:
                parts[heading] = current
            heading, current = line[3:].strip(), [line]
        elif heading is not None:
            current.append(line)
    if heading is not None:
        parts[heading] = current
    return {h: "\n".join(lines).rstrip() + "\n" for h, lines in parts.items()}


def old_conditions_rows(old):
    """Rows of the previous conditions table by section; a report from before
    the table gives its single run's line to the load section."""
    text = old.get("Conditions", "")
    rows = {}
    titles = {title: key for key, (title, _, _) in SECTIONS.items()}
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if line.startswith("| ") and cells[0] in titles:
            rows[titles[cells[0]]] = line
    if not rows:
        run = re.search(r"- Run: ([^;]*);", text)
        load = re.search(r"load average ([\d. ]+) at the start, ([\d. ]+) at the end", text)
        runs = re.search(r"best of (\d+ runs of [\d.]+ s)", text)
        if run and load:
            rows["load"] = (f"| {SECTIONS['load'][0]} | {run.group(1)} | {load.group(1).strip()} | "
                            f"{load.group(2).strip()} | best of {runs.group(1) if runs else '?'} of audio |")
    return rows


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--results", required=True, help="folder with the sections' CSV and .conditions files")
    ap.add_argument("--machine", default="")
    ap.add_argument("--peers", default="")
    ap.add_argument("--before")
    ap.add_argument("--interim")
    ap.add_argument("--markdown", required=True)
    ap.add_argument("--png", required=True)
    args = ap.parse_args(argv)

    def result(name):
        return os.path.join(args.results, name)

    old_text = open(args.markdown).read() if os.path.exists(args.markdown) else ""
    old = split_sections(old_text)
    old_goals = [line for line in old.get("Goals", "").splitlines() if line.startswith("- ")]
    old_rows = old_conditions_rows(old)

    sections, goals = {}, {}
    rows = read_load(result("load.csv"))
    SILENT.update(unloaded_peers(rows))
    if rows:
        blocks = [b for b in (64, 128, 256, 512) if b in blocks_in(rows, 48000)]
        before, interim = read_load(args.before), read_load(args.interim)
        sections["Vorlo against the peers, 48 kHz stereo"] = peer_tables(rows, blocks)
        sections["Before and after the optimisation (Vorlo, 48 kHz)"] = before_after(
            rows, [("before", before), ("interim", interim)], blocks)
        sections["How the convolution keeps the worst block low"] = engine_section(rows)
        sections["Vorlo, every program, rate and block size"] = vorlo_tables(rows)
        goals["load"] = load_goals(rows)
        plot(rows, args.png, before)
    for key, build, csv_name in (("paced", paced_section, "paced.csv"), ("state", state_section, "state.csv"),
                                 ("instances", instances_section, "instances.csv"),
                                 ("change", change_section, "change.csv")):
        text, section_goals = build(result(csv_name))
        if text:
            sections[SECTIONS[key][1][0]] = text
            goals[key] = section_goals

    measured = {key for key in SECTIONS if key in goals}
    conditions = ["## Conditions\n",
                  f"- Machine: {args.machine}. The cores are shared with other work (builds and tests of other "
                  "branches), so every figure is noisy; the load average at the start and end of each section "
                  "is below. A worst block is the longest single block of a run, so preemption by other "
                  "processes and their use of the caches still inflate it. The machine is a virtual one whose "
                  "cores its host also lends elsewhere: a core taken away in the middle of a block is counted as "
                  "that block's CPU time (a profile shows gaps of up to 20 ms without a single sample inside the "
                  "plug-ins' code, ending in the guest's interrupt re-enabling), which no thread clock can tell "
                  "apart.",
                  "- Audio-thread time is the thread's own CPU clock around each `processBlock` call of the "
                  "framework's hosting layer (VST3 for Vorlo, LV2 for the peers); process CPU counts every thread "
                  "of the process over the same interval. Every figure follows a warm-up that lets the response "
                  "load and fade in.",
                  f"- Peers: {args.peers}. x42 with its buffered mode off (it reports 64 samples of latency and runs "
                  "its longer partitions on its own threads), LSP with its defaults; both are given the response "
                  "as a 32-bit WAV at the host rate after activation.",
                  "",
                  "| Section | Run | Load average at the start | at the end | Figures |",
                  "|---|---|---|---|---|"]
    for key, (title, _, _) in SECTIONS.items():
        path = result(f"{key}.conditions")
        if key in measured and os.path.exists(path):
            what, run, start, end = open(path).read().strip().split("|")
            conditions.append(f"| {title} | {run} | {start} | {end} | {what} |")
        elif key in measured:
            conditions.append(f"| {title} | (not recorded) | | | |")
        elif key in old_rows:
            conditions.append(old_rows[key])
    conditions.append("")

    out = ["# Benchmarks\n",
           "Written by `scripts/bench.sh` (`vorlo-bench`, in `benchmarks/host/`), which hosts the built VST3 "
           "bundle and the peers' LV2 bundles through the framework's plug-in hosting and feeds them the same "
           "stereo noise. `scripts/bench.sh --only paced,state` measures some sections again; the others keep "
           "their figures.\n",
           "![Load against block size](benchmarks.png)\n"]
    out += conditions
    for s in sorted(SILENT):
        out.append(f"- {LABELS[s]}: its output stayed silent after a click in every run, so the response never "
                   "reached it through the framework's LV2 hosting; its figures are left out of the tables "
                   "and goals.\n")
    out.append("## Goals\n")
    for key, (_, _, prefixes) in SECTIONS.items():
        if key in goals:
            out += goals[key]
        else:
            out += [g for g in old_goals if any(g[2:].startswith(p) for p in prefixes)]
    out.append("")
    for heading in ORDER:
        if heading in sections:
            out += sections[heading]
        elif heading in old:
            out.append(old[heading])
    with open(args.markdown, "w") as f:
        f.write("\n".join(out).rstrip() + "\n")


if __name__ == "__main__":
    main()
