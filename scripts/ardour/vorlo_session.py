#!/usr/bin/env python3
"""Helpers for scripts/ardour-check.sh: test audio, Vorlo's state inside an Ardour
session (both the VST3 chunk in the session file and the LV2 state files), and the
checks of the round trip.

  vorlo_session.py make-ir FILE                 stereo custom response for vorlo-render
  vorlo_session.py fill-sources CREATE_TXT      write the test signal into the regions
  vorlo_session.py inject SESSION_FILE TRACK STATE_BIN
  vorlo_session.py check FORMAT SESSION_DIR OUT_DIR STATE_BIN

Standard library only, so it runs wherever the build does.
"""

import array
import base64
import math
import os
import random
import re
import struct
import sys
import xml.etree.ElementTree as ET

RATE = 48000
LV2_URI = "https://plugins.brindlew.com/vorlo"
LV2_STATE_KEY = LV2_URI + ":StateString"

# What the "setup" track was given in Ardour: program 9 (BIG TUBE) and three values
# that differ from BIG TUBE's own (wet 0.61, predelay 0, shimmer 0.23), so a restore
# that falls back to the program's values cannot pass. Tolerances are half a step of
# each parameter's interval (0.01, 1 ms, 0.01).
EXPECTED_PROGRAM = 9
EXPECTED_VALUES = {"wet": (0.3, 0.005), "predelay": (40.0, 0.5), "shimmer": (0.0, 0.005)}


class CheckError(Exception):
    pass


# --- WAV files, 32-bit float as Ardour writes them by default ------------------------

def read_wav(path):
    """Returns (rate, channels) with channels a list of float lists."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise CheckError(f"{path} is not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise CheckError(f"{path} has no format or data chunk")
    tag, nch, rate, _, _, bits = fmt
    if tag != 3 or bits != 32:
        raise CheckError(f"{path}: not 32-bit float samples (format {tag}, {bits} bits)")
    flat = array.array("f")
    flat.frombytes(samples[: len(samples) // 4 * 4])
    return rate, [list(flat[c::nch]) for c in range(nch)]


def write_wav(path, rate, channels):
    frames = len(channels[0])
    inter = array.array("f", [0.0]) * (frames * len(channels))
    for c, ch in enumerate(channels):
        inter[c::len(channels)] = array.array("f", ch)
    body = inter.tobytes()
    nch = len(channels)
    header = (b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVE" + b"fmt " +
              struct.pack("<IHHIIHH", 16, 3, nch, rate, rate * 4 * nch, 4 * nch, 32) +
              b"data" + struct.pack("<I", len(body)))
    with open(path, "wb") as f:
        f.write(header + body)


# --- Test signals -------------------------------------------------------------------

def test_signal(frames):
    """A click, a noise burst and a chord, then silence for the tails: broadband and
    tonal content, different in each channel, identical on every run."""
    rng = random.Random(20261216)
    left, right = [0.0] * frames, [0.0] * frames
    click = int(0.05 * RATE)
    if click < frames:
        left[click], right[click] = 0.8, 0.4
    burst_start, burst_len = int(0.5 * RATE), int(0.15 * RATE)
    for i in range(burst_len):
        if burst_start + i >= frames:
            break
        env = 0.5 - 0.5 * math.cos(2 * math.pi * i / burst_len)
        left[burst_start + i] += 0.3 * env * rng.uniform(-1, 1)
        right[burst_start + i] += 0.3 * env * rng.uniform(-1, 1)
    chord_start, chord_len = int(1.0 * RATE), int(0.2 * RATE)
    for i in range(chord_len):
        if chord_start + i >= frames:
            break
        env = math.sin(math.pi * i / chord_len)
        t = i / RATE
        left[chord_start + i] += 0.25 * env * math.sin(2 * math.pi * 440 * t)
        right[chord_start + i] += 0.25 * env * math.sin(2 * math.pi * 660 * t)
    return left, right


def custom_ir():
    """A 0.25 s stereo IR unlike any built-in one: a direct spike and decaying
    noise with a different decay per channel."""
    rng = random.Random(7)
    n = int(0.25 * RATE)
    chans = []
    for decay in (0.04, 0.07):
        ch = [rng.uniform(-1, 1) * 0.5 * math.exp(-i / (decay * RATE)) for i in range(n)]
        ch[0] = 1.0
        chans.append(ch)
    return chans


def fill_sources(create_txt):
    """Writes the test signal into the region files the create step left."""
    sources = [line.split(maxsplit=3) for line in read_lines(create_txt) if line.startswith("source ")]
    if not sources:
        raise CheckError(f"{create_txt} names no region files")
    for _, _, channel, path in sources:
        rate, chans = read_wav(path)
        if rate != RATE or len(chans) != 1:
            raise CheckError(f"{path}: expected a mono {RATE} Hz region file")
        write_wav(path, RATE, [test_signal(len(chans[0]))[int(channel)]])


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return [line.rstrip("\n") for line in f]


# --- JUCE's own base-64 (MemoryBlock::toBase64Encoding) -----------------------------

JUCE_B64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
JUCE_B64_INDEX = {c: i for i, c in enumerate(JUCE_B64)}


def juce_b64_encode(data):
    # Characters carry 6 bits each, least significant first, so every 3 bytes make
    # exactly 4 characters.
    nchars = (len(data) * 8 + 5) // 6
    padded = data + b"\0" * (-len(data) % 3)
    out = []
    for i in range(0, len(padded), 3):
        v = int.from_bytes(padded[i:i + 3], "little")
        out.append(JUCE_B64[v & 63] + JUCE_B64[(v >> 6) & 63] + JUCE_B64[(v >> 12) & 63] + JUCE_B64[v >> 18])
    return f"{len(data)}." + "".join(out)[:nchars]


def juce_b64_decode(text):
    size, _, chars = text.partition(".")
    if not size.isdigit():
        raise CheckError("not JUCE base-64 text")
    size = int(size)
    digits = [JUCE_B64_INDEX[c] for c in chars if c in JUCE_B64_INDEX]
    digits += [0] * (-len(digits) % 4)
    out = bytearray()
    for i in range(0, len(digits), 4):
        v = digits[i] | digits[i + 1] << 6 | digits[i + 2] << 12 | digits[i + 3] << 18
        out += v.to_bytes(3, "little")
    if len(out) < size:
        raise CheckError("JUCE base-64 text shorter than its stated size")
    return bytes(out[:size])


# --- Vorlo's state ------------------------------------------------------------------

def vorlo_state_length(blob):
    """Length of the plug-in's own state at the start of BLOB (JUCE's
    copyXmlToBinary: magic, text length, text, NUL)."""
    if len(blob) < 9 or blob[:4] != b"VC2!":
        raise CheckError("the stored state is not a Vorlo state")
    return struct.unpack_from("<I", blob, 4)[0] + 9


def parse_vorlo_state(blob):
    length = vorlo_state_length(blob)
    text = blob[8:length - 1].decode("utf-8")
    # JUCE marks binary attributes with a "base64:" prefix, which XML parsers
    # read as an undeclared namespace.
    root = ET.fromstring(re.sub(r" base64:(\w+)=", r" base64_\1=", text))
    state = {
        "program": int(root.get("currentPreset", "-99")),
        "ir_index": int(root.get("currentIRIndex", "-99")),
        "ir_name": root.get("currentIRName", ""),
        "params": {p.get("id"): float(p.get("value")) for p in root.iter("PARAM")},
        "ir": None,
    }
    if root.get("base64_customIR") is not None:
        state["ir"] = {
            "bytes": juce_b64_decode(root.get("base64_customIR")),
            "channels": int(root.get("customIRChannels", "0")),
            "samples": int(root.get("customIRSamples", "0")),
            "rate": float(root.get("customIRSampleRate", "0")),
        }
    return state


# The VST3 chunk Ardour keeps in the session file is a .vstpreset stream: 'VST3',
# version, 32-character class id, offset of the chunk list; the list names the
# processor ('Comp') and controller ('Cont') data by offset and size.

def split_vstpreset(data):
    if len(data) < 48 or data[:4] != b"VST3":
        raise CheckError("the session's VST3 chunk is not a preset stream")
    list_at = struct.unpack_from("<q", data, 40)[0]
    if data[list_at:list_at + 4] != b"List":
        raise CheckError("the session's VST3 chunk has no chunk list")
    count = struct.unpack_from("<i", data, list_at + 4)[0]
    parts = []
    for i in range(count):
        cid, off, size = struct.unpack_from("<4sqq", data, list_at + 8 + 20 * i)
        parts.append((cid, data[off:off + size]))
    return data[:40], parts


def join_vstpreset(head, parts):
    body, entries = b"", b""
    for cid, payload in parts:
        entries += struct.pack("<4sqq", cid, 48 + len(body), len(payload))
        body += payload
    listing = b"List" + struct.pack("<i", len(parts)) + entries
    return head + struct.pack("<q", 48 + len(body)) + body + listing


def find_processor(root, track, kind):
    for route in root.iter("Route"):
        if route.get("name") == track:
            for proc in route.iter("Processor"):
                if proc.get("type") == kind and proc.get("unique-id") in (VST3_UID, LV2_URI):
                    return proc
    raise CheckError(f"the session has no Vorlo {kind} on track {track}")


VST3_UID = "ABCDEF019182FAEB42726E7756726C6F"


def kind_of(root):
    for proc in root.iter("Processor"):
        if proc.get("unique-id") == VST3_UID:
            return "vst3"
        if proc.get("unique-id") == LV2_URI:
            return "lv2"
    raise CheckError("the session holds no Vorlo")


def lv2_state_file(session_file, proc):
    node = proc.find("lv2")
    if node is None or not node.get("state-dir"):
        raise CheckError("the session names no LV2 state folder for Vorlo")
    return os.path.join(os.path.dirname(session_file), "plugins", proc.get("id"),
                        node.get("state-dir"), "state.ttl")


LV2_STATE_RE = re.compile(r'(<' + re.escape(LV2_STATE_KEY) + r'>\s*")([^"]*)(")')


def stored_state(session_file, track):
    """The Vorlo state the session keeps for TRACK, as the plug-in wrote it."""
    root = ET.parse(session_file).getroot()
    kind = kind_of(root)
    proc = find_processor(root, track, kind)
    if kind == "vst3":
        chunk = proc.find("vst3/chunk")
        if chunk is None or not (chunk.text or "").strip():
            raise CheckError(f"the session keeps no VST3 state for track {track}")
        _, parts = split_vstpreset(base64.b64decode(chunk.text))
        comp = dict(parts).get(b"Comp")
        if comp is None:
            raise CheckError("the VST3 chunk holds no processor state")
        return parse_vorlo_state(comp)
    with open(lv2_state_file(session_file, proc), encoding="utf-8") as f:
        match = LV2_STATE_RE.search(f.read())
    if match is None:
        raise CheckError(f"the LV2 state of track {track} holds no Vorlo state")
    return parse_vorlo_state(juce_b64_decode(match.group(2)))


def inject(session_file, track, state_file):
    """Puts STATE_FILE (a vorlo-render --save-state file) where Ardour restores
    Vorlo's state from on the next open, as if the plug-in had saved it."""
    with open(state_file, "rb") as f:
        state = f.read()
    parse_vorlo_state(state)
    tree = ET.parse(session_file)
    root = tree.getroot()
    kind = kind_of(root)
    proc = find_processor(root, track, kind)
    if kind == "vst3":
        chunk = proc.find("vst3/chunk")
        if chunk is None:
            raise CheckError(f"the session keeps no VST3 state for track {track}")
        head, parts = split_vstpreset(base64.b64decode(chunk.text))
        new_parts = []
        for cid, payload in parts:
            if cid == b"Comp":
                # Keep the wrapper's own trailer (its private data and marker) after
                # the plug-in's state, as the VST3 wrapper itself writes it.
                payload = state + payload[vorlo_state_length(payload):]
            new_parts.append((cid, payload))
        chunk.text = base64.b64encode(join_vstpreset(head, new_parts)).decode("ascii")
        tree.write(session_file, encoding="UTF-8", xml_declaration=True)
        return
    path = lv2_state_file(session_file, proc)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if LV2_STATE_RE.search(text) is None:
        raise CheckError(f"{path} holds no Vorlo state to replace")
    text = LV2_STATE_RE.sub(lambda m: m.group(1) + juce_b64_encode(state) + m.group(3), text, count=1)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# --- The checks ---------------------------------------------------------------------

def step_lines(out_dir, step):
    path = os.path.join(out_dir, step + ".txt")
    lines = read_lines(path) if os.path.exists(path) else []
    if "done" not in lines:
        errors = [l[6:] for l in lines if l.startswith("error ")]
        raise CheckError(f"the {step} step did not finish" + (f": {errors[0]}" if errors else ""))
    return lines


def bounce_of(lines, track):
    paths = {}
    for line in lines:
        parts = line.split(maxsplit=3)
        if parts[0] == "bounce" and parts[1] == track:
            paths[int(parts[2])] = parts[3]
    if sorted(paths) != [0, 1]:
        raise CheckError(f"no stereo bounce of track {track}")
    chans = []
    for c in (0, 1):
        rate, data = read_wav(paths[c])
        if rate != RATE:
            raise CheckError(f"the bounce {paths[c]} is not at {RATE} Hz")
        chans.append(data[0])
    return chans


def rms(xs):
    return math.sqrt(sum(x * x for x in xs) / max(1, len(xs)))


def band_levels(chans, parts=8):
    """RMS level in dB of each of PARTS equal stretches of time, both channels: the
    shape of the response over time, which the wet mix, pre-delay and shimmer all
    change."""
    n = len(chans[0])
    out = []
    for p in range(parts):
        seg = [x for ch in chans for x in ch[p * n // parts:(p + 1) * n // parts]]
        out.append(20 * math.log10(max(rms(seg), 1e-9)))
    return out


def values_problems(state, when):
    problems = []
    if state["program"] != EXPECTED_PROGRAM:
        problems.append(f"program {when} is {state['program']}, expected {EXPECTED_PROGRAM} (BIG TUBE)")
    for pid, (want, tol) in EXPECTED_VALUES.items():
        got = state["params"].get(pid)
        if got is None or abs(got - want) > tol:
            problems.append(f"{pid} {when} is {'missing' if got is None else f'{got:g}'}, expected {want:g}")
    return problems


def check(fmt, session_dir, out_dir, state_file):
    name = os.path.basename(session_dir.rstrip("/"))
    failures = []
    measures = []  # printed either way, to watch the margins over time

    def guard(label, fn):
        try:
            fn()
        except CheckError as e:
            failures.append(f"{label}: {e}")
        except (OSError, ValueError, ET.ParseError, struct.error) as e:
            failures.append(f"{label}: {e.__class__.__name__}: {e}")

    prepared = os.path.join(out_dir, "prepared", name + ".ardour")
    reopened = os.path.join(session_dir, "reopened.ardour")
    with open(state_file, "rb") as f:
        injected = parse_vorlo_state(f.read())

    # 1. Program and values set in Ardour: first that the setup took (before save),
    #    then that the plug-in has them again after a fresh process opened the
    #    session. The plug-in's own saved state is the record of what it holds.
    def setup_values():
        before = stored_state(prepared, "setup")
        problems = values_problems(before, "before saving")
        if problems:
            raise CheckError("setting up in Ardour did not take: " + "; ".join(problems))

    def reopened_values():
        after = stored_state(reopened, "setup")
        problems = values_problems(after, "after reopening")
        if problems:
            raise CheckError("; ".join(problems))

    # What Ardour's own controls show after reopening: a host that kept stale values
    # would apply them on the next change or automation pass.
    def host_controls():
        if fmt != "vst3":
            return  # Ardour's LV2 parameter controls only learn values the plug-in sends
        wrong = []
        for line in step_lines(out_dir, "reopen"):
            parts = line.split()
            if parts[0] == "control" and parts[1] == "after":
                want, tol = EXPECTED_VALUES[parts[2]]
                if abs(float(parts[3]) - want) > tol:
                    wrong.append(f"{parts[2]} {float(parts[3]):g} (expected {want:g})")
        if wrong:
            raise CheckError("Ardour's controls show after reopening " + ", ".join(wrong))

    # 2. The custom IR: installed through the saved state, it must still be
    #    the current IR after the reopen, with the very same samples.
    def custom_ir_kept():
        ir = injected["ir"]
        for label, path in (("before saving", prepared), ("after reopening", reopened)):
            state = stored_state(path, "custom")
            if state["ir_index"] != -1:
                raise CheckError(f"currentIRIndex {label} is {state['ir_index']}, expected -1 (custom)")
            got = state["ir"]
            if got is None:
                raise CheckError(f"the state {label} carries no response samples")
            if (got["channels"], got["samples"], got["rate"]) != (ir["channels"], ir["samples"], ir["rate"]):
                raise CheckError(f"the response {label} is {got['channels']} ch x {got['samples']} at "
                                 f"{got['rate']} Hz, expected {ir['channels']} x {ir['samples']} at {ir['rate']}")
            if got["bytes"] != ir["bytes"]:
                raise CheckError(f"the response samples {label} differ from the ones installed")

    # 3. The bounce of the custom-IR track before saving and after reopening.
    #    The IR travels as samples and CHAMBER has no shimmer (whose free-running
    #    pitch shifter would make the output depend on how long the session idled), so
    #    nothing random or time-dependent is left: the same input through the same
    #    state gives the same output up to float rounding, which the tail's feedback
    #    and the compressor carry along. Measured: VST3 bit-identical, LV2 about
    #    -93 dB (difference RMS against the bounce's RMS). A real change is far above:
    #    CHAMBER's built-in IR instead of the custom one gives -1 dB, lost values
    #    +4 dB. The limit of -60 dB keeps 30 dB of margin on either side.
    def custom_bounce_same():
        before = bounce_of(step_lines(out_dir, "prepare"), "custom")
        after = bounce_of(step_lines(out_dir, "reopen"), "custom")
        signal = rms([x for ch in before for x in ch])
        if signal < 1e-4:
            raise CheckError("the bounce before saving is silent")
        if len(before[0]) != len(after[0]):
            raise CheckError("the bounces before saving and after reopening differ in length")
        residual = rms([b - a for cb, ca in zip(before, after) for b, a in zip(cb, ca)])
        ratio = 20 * math.log10(max(residual, 1e-15) / signal)
        measures.append("custom-response bounce difference " +
                        ("none (identical)" if residual == 0 else f"{ratio:.1f} dB") + " (limit -60 dB)")
        if ratio > -60:
            raise CheckError(f"the bounce after reopening differs from the one before saving "
                             f"(difference at {ratio:.1f} dB of the signal; limit -60 dB)")

    # 4. The bounce of the BIG TUBE track. Its built-in IR is synthesised from
    #    random noise when it is loaded, so its samples may differ between processes
    #    (today both processes happen to draw the same noise and the bounces agree to
    #    about -107 dB, but nothing promises that); the level of a seconds-long noise
    #    tail over time does not move by more than a fraction of a dB. So each eighth
    #    of the bounce must keep its level within 1 dB. Lost values move it much
    #    further: BIG TUBE's own values instead of the three set lift the tail 6.6 dB.
    def setup_bounce_level():
        setup_before = bounce_of(step_lines(out_dir, "prepare"), "setup")
        before = band_levels(setup_before)
        after = band_levels(bounce_of(step_lines(out_dir, "reopen"), "setup"))
        worst = max(range(len(before)), key=lambda i: abs(after[i] - before[i]))
        change = after[worst] - before[worst]
        measures.append(f"BIG TUBE bounce level change {abs(change):.2f} dB (limit 1 dB)")
        if abs(change) > 1.0:
            eighth = len(setup_before[0]) / RATE / len(before)
            raise CheckError(f"the bounce's level after reopening differs by {change:+.1f} dB between "
                             f"{worst * eighth:.2f} s and {(worst + 1) * eighth:.2f} s "
                             f"({before[worst]:.1f} dB before saving)")

    guard("setup", setup_values)
    guard("values and program", reopened_values)
    guard("host controls", host_controls)
    guard("custom response", custom_ir_kept)
    guard("bounce with custom response", custom_bounce_same)
    guard("bounce with BIG TUBE", setup_bounce_level)
    return failures, measures


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "make-ir":
            write_wav(argv[2], RATE, custom_ir())
        elif len(argv) == 3 and argv[1] == "fill-sources":
            fill_sources(argv[2])
        elif len(argv) == 5 and argv[1] == "inject":
            inject(argv[2], argv[3], argv[4])
        elif len(argv) == 6 and argv[1] == "check":
            failures, measures = check(*argv[2:6])
            print(f"ardour-check: {argv[2]} measured: " + "; ".join(measures))
            for f in failures:
                print(f"FAIL {argv[2]}: {f}")
            return 1 if failures else 0
        else:
            print(__doc__.strip(), file=sys.stderr)
            return 2
    except (CheckError, OSError, ValueError, ET.ParseError, struct.error) as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
