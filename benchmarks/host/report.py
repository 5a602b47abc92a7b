#!/usr/bin/env python3
"""Turns the CSV files written by vorlo-bench into docs/benchmarks.md and the
plot docs/benchmarks.png. Called by scripts/bench.sh."""

import argparse
import csv
import os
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


def read_load(path):
    rows = {}
    if path and os.path.exists(path):
        with open(path) as f:
            for r in csv.DictReader(f):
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


def fmt(value):
    if value is None:
        return "–"
    return f"{value:.1f}" if value >= 10 else f"{value:.2f}"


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


def goals(rows, out):
    progs = programs_in(rows)
    rate = 48000
    avg128 = [cell(rows, "vorlo", p, rate, 128, "avg_load") for p in progs]
    avg128 = [v for v in avg128 if v is not None]
    worst = [(p, b, cell(rows, "vorlo", p, rate, b, "worst_block")) for p in progs
             for b in blocks_in(rows, rate) if b >= 256]
    worst = [w for w in worst if w[2] is not None]
    out.append("## Goals\n")
    if avg128:
        ok = max(avg128) <= 3.0
        out.append(f"- Average load at 48 kHz, block 128, every program ≤ 3 %: **{'met' if ok else 'not met'}** "
                   f"(highest {fmt(max(avg128))} %).")
    if worst:
        bad = [w for w in worst if w[2] > 50.0]
        out.append(f"- Worst block ≤ 50 % of the period for blocks ≥ 256 at 48 kHz: **{'met' if not bad else 'not met'}**"
                   + (f" ({len(bad)} of {len(worst)} cases above: " +
                      ", ".join(f"{NAMES[p]} @{b} {fmt(v)} %" for p, b, v in bad[:6]) + ")" if bad else
                      f" (highest {fmt(max(w[2] for w in worst))} %)."))
    cheaper, total, losses = 0, 0, []
    for p in progs:
        for b in blocks_in(rows, rate):
            v = cell(rows, "vorlo", p, rate, b, "process_load")
            peers = [cell(rows, s, p, rate, b, "process_load") for s, _ in PEERS]
            peers = [x for x in peers if x is not None]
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
    if total:
        out.append(f"- Vorlo's whole chain cheaper than the fastest peer's convolution (CPU of all threads, 48 kHz): "
                   f"**{'met' if cheaper == total else 'not met'}** in {cheaper} of {total} cases"
                   + (f"; not in: {', '.join(losses[:8])}{' …' if len(losses) > 8 else ''}." if losses else "."))
    out.append("")


def peer_tables(rows, out, blocks):
    rate = 48000
    out.append("## Vorlo against the peers, 48 kHz stereo\n")
    out.append("Average load / worst block, in % of one core and of the block period, audio thread only; "
               "in brackets the CPU of all the plug-in's threads relative to audio time (x42 and LSP may "
               "do part of their work on their own threads). The peers convolve the same shaped response "
               "Vorlo uses; Dragonfly runs its default hall and is the same in every row.\n")
    for b in blocks:
        out.append(f"### Block {b} ({1000.0 * b / rate:.2f} ms)\n")
        head = "| Program | Response (s) |" + "".join(f" {LABELS[s]} |" for s in ["vorlo", "lsp", "x42", "dragonfly"])
        out.append(head)
        out.append("|---|---:|" + "---:|" * 4)
        for p in programs_in(rows):
            line = f"| {NAMES[p]} | {fmt(cell(rows, 'vorlo', p, rate, b, 'ir_seconds'))} |"
            for s in ["vorlo", "lsp", "x42", "dragonfly"]:
                a = cell(rows, s, p, rate, b, "avg_load")
                w = cell(rows, s, p, rate, b, "worst_block")
                c = cell(rows, s, p, rate, b, "process_load")
                line += " – |" if a is None else f" {fmt(a)} / {fmt(w)} ({fmt(c)}) |"
            out.append(line)
        out.append("")


def vorlo_tables(rows, out):
    out.append("## Vorlo, every program, rate and block size\n")
    out.append("Average load % / worst block %.\n")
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


def before_after(rows, stages, out, blocks):
    stages = [(label, src) for label, src in stages if src] + [("after", rows)]
    if len(stages) < 2:
        return
    rate = 48000
    out.append("## Before and after the optimisation (Vorlo, 48 kHz)\n")
    out.append("Before: the framework's convolution engine in its default configuration (uniform partitions of "
               "the block size). Interim: the framework's engine with a non-uniform head (block-size partitions "
               "for the first 8192 samples, 8192-sample partitions after) on FFTW, the state of the previous "
               "report. After: Vorlo's own engine (below). Average load % / worst block %.\n")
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


def engine_section(rows, out):
    rate = 48000
    progs = programs_in(rows)
    if not progs:
        return
    longest = max(progs, key=lambda p: cell(rows, "vorlo", p, rate, 128, "ir_seconds") or 0)
    out.append("## How the convolution keeps the worst block low\n")
    out.append("The framework's engine computes each long partition in the one callback that completes its "
               "input, a burst proportional to the response length that does not shrink with the block. Vorlo's "
               "engine (`source/dsp/ConvolutionEngine`) cuts the response into partitions that grow eightfold "
               "from the block size up to 16384 samples. A partition of size L starts 2L into the response, so "
               "its result is due one whole frame of L samples after its input is complete; the frame's forward "
               "transform, its multiply-adds (one per partition) and its inverse transform are spread evenly "
               "over the callbacks of that frame. The head (block-size partitions) answers in the same "
               "callback, so the latency stays 0, and the output is the plain convolution (checked against a "
               "direct convolution to 1e-4 of the peak in the unit tests). FFTW runs on plans made for fixed "
               "out-of-place buffers, which never allocate. For "
               f"{NAMES[longest]} ({fmt(cell(rows, 'vorlo', longest, rate, 128, 'ir_seconds'))} s) at 48 kHz:\n")
    out.append("| Block | Period (ms) | Average load % | Worst block % | Worst block (ms CPU) |")
    out.append("|---:|---:|---:|---:|---:|")
    for b in blocks_in(rows, rate):
        a = cell(rows, "vorlo", longest, rate, b, "avg_load")
        w = cell(rows, "vorlo", longest, rate, b, "worst_block")
        if a is None:
            continue
        period = 1000.0 * b / rate
        out.append(f"| {b} | {period:.2f} | {fmt(a)} | {fmt(w)} | {w * period / 100.0:.2f} |")
    out.append("")


def change_table(path, out):
    if not path or not os.path.exists(path):
        return
    with open(path) as f:
        rows = list(csv.DictReader(f))
    out.append("## Changing the response\n")
    out.append("Latency: from the host's call that installs a new response to the first click (one every 10 ms) "
               "played through it, at 48 kHz, block 128, in real time. It is the 150 ms quiet interval that "
               "gathers a burst of changes into one rebuild, the rebuild itself (shaping, partitioning and "
               "transforming the response on the message thread) and half of the 50 ms cross-fade. Off-audio "
               "CPU: every thread but the audio thread from the change until the new response plays.\n")
    out.append("| Change | Latency (ms) | Host call (ms) | Off-audio CPU (ms) | Busiest threads |")
    out.append("|---|---:|---:|---:|---|")
    for r in rows:
        what = f"custom response, {r['what']}" if r["kind"] == "response" else f"program {r['what']}"
        latency = r["latency_ms"] if r["latency_ms"] not in ("", "-1.0") else "–"
        out.append(f"| {what} | {latency} | {r['call_ms']} | {r['off_audio_cpu_ms']} | {r['threads'].strip()} |")
    out.append("")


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
        ax.set_xlabel("Block size (samples, 48 kHz stereo)")
        ax.set_title(title)
        ax.grid(True, which="both", alpha=0.3)
    axes[0].axhline(3.0, color="grey", lw=0.8)
    axes[1].axhline(50.0, color="grey", lw=0.8)
    axes[1].legend(fontsize=7, loc="upper right")
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--load", required=True)
    ap.add_argument("--change")
    ap.add_argument("--before")
    ap.add_argument("--interim")
    ap.add_argument("--conditions", default="")
    ap.add_argument("--markdown", required=True)
    ap.add_argument("--png", required=True)
    args = ap.parse_args()

    rows = read_load(args.load)
    before = read_load(args.before)
    interim = read_load(args.interim)
    SILENT.update(unloaded_peers(rows))
    blocks = [b for b in (64, 128, 256, 512) if b in blocks_in(rows, 48000)]

    out = ["# Benchmarks\n",
           "Written by `scripts/bench.sh` (`vorlo-bench`, in `benchmarks/host/`), which hosts the built VST3 "
           "bundle and the peers' LV2 bundles through the framework's plug-in hosting and feeds them the same "
           "stereo noise.\n",
           "![Load against block size](benchmarks.png)\n",
           "## Conditions\n", args.conditions, ""]
    for s in sorted(SILENT):
        out.append(f"- {LABELS[s]}: its output stayed silent after a click in every run, so the response never "
                   "reached it through the framework's LV2 hosting; its figures are left out of the tables "
                   "and goals.")
    out.append("")
    goals(rows, out)
    peer_tables(rows, out, blocks)
    before_after(rows, [("before", before), ("interim", interim)], out, blocks)
    engine_section(rows, out)
    change_table(args.change, out)
    vorlo_tables(rows, out)
    with open(args.markdown, "w") as f:
        f.write("\n".join(out).rstrip() + "\n")
    plot(rows, args.png, before)


if __name__ == "__main__":
    main()
