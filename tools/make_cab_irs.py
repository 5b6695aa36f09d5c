#!/usr/bin/python3
"""Generates the factory guitar-cabinet impulse responses (Resources/IRs/*.wav).

Each file models speaker + cabinet + microphone:
  speaker   cone resonance (80-120 Hz), breakup and presence peaks (1.5-4 kHz),
            steep roll-off above 5-6 kHz, a few fixed cone-breakup ripples;
  cabinet   closed back: tight, slightly boosted low end and a small internal
            box reflection; open back: thinner low end, a notch and a comb from
            the rear wave bouncing off the wall behind the cabinet;
  mic       a dynamic mic: I = cap centre, close (brightest, most proximity
            bass); II = cap edge, close (darker); III = between cap edge and
            cone, ~30 cm back (floor, baffle and neighbouring-cone reflections,
            little proximity bass).

  family  cabinet                          speaker character
  AMBER   1x12 open back combo             American ceramic: clean, bright, scooped mids
  BRONZE  2x12 open back combo             British alnico: chimey upper mids
  CHROME  4x12 closed                      modern ceramic: tight lows, aggressive bite
  CINDER  1x10 open back small combo       small cone: thin, nasal, early roll-off
  GOLD    4x12 closed                      vintage 25 W: mid hump, soft top
  IVORY   2x10 open back                   bright, glassy, light low end
  ONYX    4x12 closed, oversized           modern high gain: deep lows, scooped mids
  PEARL   1x12 closed compact              neutral, focused mids
  SABLE   2x12 closed                      vintage 30 type: strong upper-mid bite
  SILVER  4x10 open back                   punchy, tight, sparkly
  SMOKE   1x15 open back                   big soft lows, dark top
  VELVET  2x12 closed                      smooth, warm low mids, gentle breakup

Method: the magnitude response is built on a fine frequency grid, made minimum
phase with the real cepstrum, multiplied by the early reflections (delayed,
low-passed copies), windowed to ~105 ms with a cosine fade-out and written as
mono 48 kHz 24-bit PCM WAV.

Level: every file is scaled to the same energy (sum of squares), so all
cabinets sit at a similar loudness; one common gain then puts the loudest peak
of the whole set at 0.9. The randomness comes from a fixed-seed generator of
our own, so every run writes the same bytes.

Run: /usr/bin/python3 tools/make_cab_irs.py [output folder]
"""

import math
import os
import struct
import sys

import numpy as np

SAMPLE_RATE = 48000
FFT_SIZE = 65536            # fine grid keeps cepstral aliasing negligible
IR_LENGTH = 5046            # about 105 ms
FADE_START = 3360           # 70 ms: cosine fade-out from here to the end
SPEED_OF_SOUND = 343.0
TARGET_PEAK = 0.9
TRIM_THRESHOLD = 1.0e-4     # the loader cuts quieter edges away

FAMILIES = {
    # fr/q: cone resonance; peaks: (Hz, dB, Q) bells; fc/order: roll-off;
    # height: miked cone above floor (m); cones: other cones' offsets (m);
    # depth: cabinet depth (m); wall: distance of the wall behind (m).
    "AMBER":  dict(back="open", fr=100, q=0.75, notch=170, fc=5800, order=7,
                   peaks=[(450, -3.0, 0.8), (2600, 4.0, 1.4), (4000, 2.5, 2.0)],
                   height=0.40, cones=[], depth=0.24, wall=0.6, seed=11),
    "BRONZE": dict(back="open", fr=90, q=0.8, notch=150, fc=5600, order=7,
                   peaks=[(900, 1.5, 1.0), (2200, 4.0, 1.6), (3400, 5.0, 1.8)],
                   height=0.38, cones=[(0.33, 0.0)], depth=0.26, wall=0.7,
                   seed=23),
    "CHROME": dict(back="closed", fr=85, q=1.2, fc=6000, order=8,
                   peaks=[(180, 1.0, 0.9), (700, -2.0, 1.0), (2800, 5.0, 1.5),
                          (4200, 3.0, 2.2)],
                   height=0.55, cones=[(0.34, 0.0), (0.0, 0.34), (0.34, 0.34)],
                   depth=0.36, seed=37),
    "CINDER": dict(back="open", fr=120, q=0.7, notch=230, fc=5000, order=7,
                   peaks=[(300, -2.0, 1.0), (1300, 3.5, 1.2), (2500, 2.0, 1.5)],
                   height=0.25, cones=[], depth=0.20, wall=0.5, seed=41),
    "GOLD":   dict(back="closed", fr=80, q=1.15, fc=5000, order=7,
                   peaks=[(1800, 4.5, 0.9), (3000, 1.5, 1.8), (250, 1.0, 1.0)],
                   height=0.55, cones=[(0.34, 0.0), (0.0, 0.34), (0.34, 0.34)],
                   depth=0.36, seed=53),
    "IVORY":  dict(back="open", fr=115, q=0.72, notch=210, fc=6000, order=7,
                   peaks=[(600, -1.5, 1.0), (3500, 4.5, 1.5), (2000, 1.5, 1.5)],
                   height=0.30, cones=[(0.27, 0.0)], depth=0.22, wall=0.6,
                   seed=67),
    "ONYX":   dict(back="closed", fr=80, q=1.3, fc=5800, order=8,
                   peaks=[(110, 1.5, 1.0), (600, -3.5, 0.8), (3000, 4.5, 1.3),
                          (4500, 2.0, 2.5)],
                   height=0.60, cones=[(0.36, 0.0), (0.0, 0.36), (0.36, 0.36)],
                   depth=0.40, seed=79),
    "PEARL":  dict(back="closed", fr=110, q=1.15, fc=5500, order=7,
                   peaks=[(800, 1.5, 0.9), (2200, 3.0, 1.3), (3600, 1.5, 2.0)],
                   height=0.35, cones=[], depth=0.26, seed=83),
    "SABLE":  dict(back="closed", fr=95, q=1.2, fc=5500, order=8,
                   peaks=[(500, -1.5, 1.2), (2300, 5.0, 1.6), (4000, 3.5, 2.4)],
                   height=0.40, cones=[(0.33, 0.0)], depth=0.28, seed=97),
    "SILVER": dict(back="open", fr=105, q=0.8, notch=190, fc=5800, order=7,
                   peaks=[(250, 1.5, 1.2), (1200, 1.0, 1.0), (3000, 4.0, 1.6)],
                   height=0.45, cones=[(0.27, 0.0), (0.0, 0.27), (0.27, 0.27)],
                   depth=0.26, wall=0.6, seed=101),
    "SMOKE":  dict(back="open", fr=80, q=0.85, notch=140, fc=4800, order=7,
                   peaks=[(200, 2.0, 0.9), (1500, 2.5, 1.0), (3200, -1.5, 1.2)],
                   height=0.35, cones=[], depth=0.28, wall=0.7, seed=113),
    "VELVET": dict(back="closed", fr=90, q=1.2, fc=5200, order=7,
                   peaks=[(250, 2.0, 1.0), (1600, 3.0, 1.0), (3000, 1.5, 1.5)],
                   height=0.40, cones=[(0.33, 0.0)], depth=0.28, seed=131),
}

# Mic position (0 = cap centre, 1 = cone edge) and distance from the grille (m).
MICS = {
    "I":   dict(position=0.0, distance=0.025),
    "II":  dict(position=0.6, distance=0.05),
    "III": dict(position=0.45, distance=0.30),
}

FILES = [
    "AMBER I", "AMBER II", "AMBER III", "BRONZE I", "BRONZE II", "CHROME I",
    "CINDER I", "CINDER II", "GOLD I", "GOLD II", "IVORY I", "IVORY II",
    "ONYX II", "ONYX III", "PEARL I", "PEARL II", "PEARL III", "SABLE I",
    "SABLE II", "SABLE III", "SILVER II", "SMOKE I", "SMOKE II", "VELVET I",
    "VELVET II", "VELVET III",
]


class Lcg:
    """Tiny fixed PRNG so the output does not depend on numpy's generators."""

    def __init__(self, seed):
        self.state = (seed * 2654435761 + 12345) & 0xFFFFFFFFFFFFFFFF

    def uniform(self, lo, hi):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) \
            & 0xFFFFFFFFFFFFFFFF
        return lo + (hi - lo) * ((self.state >> 11) / float(1 << 53))


def freqs():
    return np.arange(FFT_SIZE // 2 + 1) * (SAMPLE_RATE / FFT_SIZE)


def bell(s, f0, gain_db, q):
    w0 = 2 * math.pi * f0
    a = 10 ** (gain_db / 40)
    return (s * s + s * (a / q) * w0 + w0 * w0) / (s * s + s * w0 / (a * q) + w0 * w0)


def highpass2(s, f0, q):
    w0 = 2 * math.pi * f0
    return s * s / (s * s + s * w0 / q + w0 * w0)


def low_shelf(s, f0, gain_db):
    w0 = 2 * math.pi * f0
    g = 10 ** (gain_db / 20)
    return (s + g * w0) / (s + w0)


def high_shelf(s, f0, gain_db):
    w0 = 2 * math.pi * f0
    g = 10 ** (gain_db / 20)
    return (g * s + w0) / (s + w0)


def magnitude(fam, mic, f):
    s = 2j * math.pi * f
    pos, dist = mic["position"], mic["distance"]
    h = highpass2(s, fam["fr"], fam["q"])
    if fam["back"] == "open":
        # rear-wave cancellation leaves the bottom thinner, with a notch
        h = h * highpass2(s, fam["fr"] * 0.7, 0.6) * bell(s, fam["notch"], -4.0, 1.4)
    for f0, g, q in fam["peaks"]:
        h = h * bell(s, f0, g, q)

    rng = Lcg(fam["seed"])
    for _ in range(6):   # cone breakup ripples, fixed per speaker
        f0 = math.exp(rng.uniform(math.log(1200), math.log(5000)))
        g = rng.uniform(1.0, 3.0) * (1 if rng.uniform(0, 1) < 0.5 else -1)
        h = h * bell(s, f0, g, rng.uniform(2.5, 7.0))

    fc = fam["fc"] * (1.0 - 0.18 * pos)    # cap edge: darker
    mag = np.abs(h) / np.sqrt(1.0 + (f / fc) ** (2 * fam["order"]))
    mag = mag / np.sqrt(1.0 + (f / 7000.0) ** 8)   # cone mass, far top
    mic_resp = bell(s, 5000, 2.0, 1.5) * highpass2(s, 45, 0.7)
    mic_resp = mic_resp * high_shelf(s, 2500, 2.5 - 6.5 * pos)
    mic_resp = mic_resp * low_shelf(s, 200, 6.0 * math.exp(-dist / 0.08))  # proximity
    mag = mag * np.abs(mic_resp)
    return np.maximum(mag, 1e-6)


def minimum_phase(mag):
    cep = np.fft.irfft(np.log(mag), FFT_SIZE)
    half = FFT_SIZE // 2
    fold = np.zeros(FFT_SIZE)
    fold[0] = cep[0]
    fold[1:half] = 2.0 * cep[1:half]
    fold[half] = cep[half]
    return np.exp(np.fft.rfft(fold))


def reflections(fam, mic, f):
    """1 + sum of delayed, low-passed copies: floor, baffle, other cones, back."""
    d = mic["distance"]
    out = np.ones_like(f, dtype=complex)

    def add(gain, delay, lp_hz):
        nonlocal out
        out = out + gain * np.exp(-2j * math.pi * f * delay) / (1.0 + 1j * f / lp_hz)

    r_floor = math.sqrt(d * d + (2 * fam["height"]) ** 2)
    add(0.5 * (d + 0.05) / (r_floor + 0.05), (r_floor - d) / SPEED_OF_SOUND, 3000)
    add(0.1, 2 * d / SPEED_OF_SOUND, 5000)          # mic to baffle and back
    for dx, dy in fam["cones"]:
        r = math.sqrt(d * d + dx * dx + dy * dy)
        add(0.35 * (d + 0.05) / (r + 0.05), (r - d) / SPEED_OF_SOUND, 1200)
    if fam["back"] == "open":
        rear = 0.2 + 0.25 * min(1.0, d / 0.3)
        add(-rear, (2 * fam["wall"] + fam["depth"]) / SPEED_OF_SOUND, 700)
        add(-0.2, (fam["depth"] + 0.3) / SPEED_OF_SOUND, 400)   # round the sides
    else:
        add(0.08, 2 * fam["depth"] / SPEED_OF_SOUND, 600)       # box behind cone
    return out


def impulse_response(name):
    family, variant = name.split(" ")
    fam, mic = FAMILIES[family], MICS[variant]
    f = freqs()
    spectrum = minimum_phase(magnitude(fam, mic, f)) * reflections(fam, mic, f)
    h = np.fft.irfft(spectrum, FFT_SIZE)[:IR_LENGTH]
    n = IR_LENGTH - FADE_START
    h[FADE_START:] *= 0.5 * (1.0 + np.cos(math.pi * np.arange(n) / n))
    return h / math.sqrt(float(np.sum(h * h)))


def to_int24(h):
    return np.clip(np.round(h * 8388608.0), -8388608, 8388607).astype(np.int64)


def wav_bytes(samples):
    data = bytearray()
    for v in samples.tolist():
        data += struct.pack("<i", int(v))[:3]
    pad = b"\0" if len(data) % 2 else b""
    fmt = struct.pack("<HHIIHH", 1, 1, SAMPLE_RATE, SAMPLE_RATE * 3, 3, 24)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt \
        + b"data" + struct.pack("<I", len(data)) + bytes(data) + pad
    return b"RIFF" + struct.pack("<I", len(body)) + body


def wav_check(b):
    """The same acceptance walk the program applies to its embedded cabinets."""
    if len(b) < 44 or b[0:4] != b"RIFF" or b[8:12] != b"WAVE":
        return False
    pos, fmt_seen, data_seen = 12, False, False
    while pos + 8 <= len(b):
        ident = b[pos:pos + 4]
        length = struct.unpack_from("<I", b, pos + 4)[0]
        if pos + 8 + length > len(b):
            return False
        if ident == b"fmt ":
            if length < 16:
                return False
            tag, ch, rate = struct.unpack_from("<HHI", b, pos + 8)
            bits = struct.unpack_from("<H", b, pos + 8 + 14)[0]
            if tag not in (1, 3) or ch not in (1, 2) or not 8000 <= rate <= 384000 \
                    or bits not in (16, 24, 32):
                return False
            fmt_seen = True
        elif ident == b"data":
            if length == 0:
                return False
            data_seen = True
        pos += 8 + length + (length & 1)
    return fmt_seen and data_seen


def decode_int24(b):
    raw = np.frombuffer(b[44:], dtype=np.uint8).reshape(-1, 3).astype(np.int32)
    v = raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16)
    return np.where(v >= 1 << 23, v - (1 << 24), v) / 8388608.0


def response_db(x, hz):
    n = np.arange(len(x))
    return 20 * math.log10(abs(np.sum(x * np.exp(-2j * math.pi * hz * n / SAMPLE_RATE))))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "Resources", "IRs")
    os.makedirs(out_dir, exist_ok=True)

    irs = {name: impulse_response(name) for name in FILES}
    gain = TARGET_PEAK / max(float(np.max(np.abs(h))) for h in irs.values())

    print(f"{'file':<11} {'bytes':>6} {'peak':>6} {'trim':>5} "
          f"{'100Hz':>7} {'1kHz':>7} {'3kHz':>7} {'8kHz':>7}  (dB)")
    ok = True
    for name in FILES:
        b = wav_bytes(to_int24(irs[name] * gain))
        with open(os.path.join(out_dir, name + ".wav"), "wb") as fh:
            fh.write(b)
        x = decode_int24(b)
        loud = np.nonzero(np.abs(x) >= TRIM_THRESHOLD)[0]
        kept = int(loud[-1] - loud[0] + 1) if len(loud) else 0
        good = wav_check(b) and kept >= 2 and len(loud) >= 2
        ok = ok and good
        r = [response_db(x, hz) for hz in (100, 1000, 3000, 8000)]
        print(f"{name:<11} {len(b):>6} {np.max(np.abs(x)):6.3f} {kept:>5} "
              + " ".join(f"{v:7.1f}" for v in r) + ("" if good else "  FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
