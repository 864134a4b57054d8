"""Two calm, loopable music tracks, synthesised note by note.

Each track is a chord progression with a soft pad, a plucked arpeggio, a
slow melody and a bass line.  The reverb is a circular convolution over the
whole track, so the tail of the last bar rings into the first one and the
track loops without a seam.  Mono, 44.1 kHz; lame encodes it at a constant
bit rate without tags.
"""
import os
import subprocess
import tempfile
import wave

import numpy as np

RATE = 44100


def midi(n):
    return 440.0 * 2 ** ((n - 69) / 12)


def env(n, a, r, total):
    e = np.ones(total)
    a_n = max(1, int(a * RATE))
    r_n = max(1, int(r * RATE))
    e[:a_n] = np.linspace(0, 1, a_n)
    e[-r_n:] *= np.linspace(1, 0, r_n)
    return e


def pluck(f, dur, bright=1.0):
    n = int(dur * RATE)
    t = np.arange(n) / RATE
    out = np.zeros(n)
    for h in range(1, 7):
        out += (0.6 ** (h - 1)) * bright ** (h - 1) * np.sin(2 * np.pi * f * h * t * (1 + 0.0008 * h)) * \
            np.exp(-t * (2.2 + 1.4 * h))
    a = int(0.004 * RATE)
    out[:a] *= np.linspace(0, 1, a)
    return out


def pad(freqs, dur):
    n = int(dur * RATE)
    t = np.arange(n) / RATE
    out = np.zeros(n)
    for f in freqs:
        for det in (-0.0025, 0.0025):
            ff = f * (1 + det)
            for h, amp in ((1, 1.0), (2, 0.35), (3, 0.15), (4, 0.06)):
                out += amp * np.sin(2 * np.pi * ff * h * t + h)
    return out * env(n, dur * 0.35, dur * 0.45, n) / max(1, len(freqs))


def flute(f, dur):
    n = int(dur * RATE)
    t = np.arange(n) / RATE
    vib = 1 + 0.004 * np.sin(2 * np.pi * 5.0 * t) * np.clip(t / 0.4, 0, 1)
    ph = 2 * np.pi * f * np.cumsum(vib) / RATE
    out = np.sin(ph) + 0.18 * np.sin(2 * ph) + 0.05 * np.sin(3 * ph)
    return out * env(n, 0.09, min(0.3, dur * 0.5), n)


def bell(f, dur):
    n = int(dur * RATE)
    t = np.arange(n) / RATE
    idx = 2.2 * np.exp(-t * 3.0)
    out = np.sin(2 * np.pi * f * t + idx * np.sin(2 * np.pi * f * 3.5 * t)) * np.exp(-t * 1.6)
    a = int(0.003 * RATE)
    out[:a] *= np.linspace(0, 1, a)
    return out


def bass(f, dur):
    n = int(dur * RATE)
    t = np.arange(n) / RATE
    out = np.sin(2 * np.pi * f * t) + 0.25 * np.sin(4 * np.pi * f * t)
    return out * env(n, 0.02, dur * 0.4, n) * np.exp(-t * 0.6)


def add(buf, sig, start, gain):
    """Adds a signal at a sample offset, wrapping past the end (the loop)."""
    n = len(buf)
    i = start % n
    k = min(len(sig), n - i)
    buf[i:i + k] += gain * sig[:k]
    if k < len(sig):
        rest = sig[k:]
        buf[:len(rest)] += gain * rest[: n]


def reverb(x, seconds=2.6, mix=0.28, seed=5):
    rng = np.random.default_rng(seed)
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    ir = rng.standard_normal(n) * np.exp(-t * 3.2)
    ir[: int(0.012 * RATE)] = 0
    ir /= np.sqrt((ir ** 2).sum())
    k = np.zeros(len(x))
    k[:n] = ir
    wet = np.fft.irfft(np.fft.rfft(x) * np.fft.rfft(k), len(x))
    return x * (1 - mix) + wet * mix * 2.2


TRACKS = {
    # name: tempo, beats a bar, chords (midi roots with their chord notes), melody seed, voice
    "QMT1": dict(bpm=72, key=62, seed=11, voice="flute",
                 chords=[(0, [0, 4, 7]), (-3, [0, 3, 7]), (-5, [0, 4, 7]), (-7, [0, 4, 7]),
                         (0, [0, 4, 7]), (-5, [0, 4, 7]), (-3, [0, 3, 7]), (-7, [0, 4, 7, 10])],
                 scale=[0, 2, 4, 7, 9], bars=16),
    "QMT2": dict(bpm=64, key=57, seed=23, voice="bell",
                 chords=[(0, [0, 3, 7]), (-4, [0, 4, 7]), (3, [0, 4, 7]), (-2, [0, 4, 7]),
                         (0, [0, 3, 7]), (5, [0, 3, 7]), (-4, [0, 4, 7]), (-2, [0, 4, 7])],
                 scale=[0, 3, 5, 7, 10], bars=14),
}


def synth(name):
    track = TRACKS[name]
    beat = 60.0 / track["bpm"]
    bar = 4 * beat
    total = int(round(track["bars"] * bar * RATE))
    buf = np.zeros(total)
    rng = np.random.default_rng(track["seed"])
    key = track["key"]
    chords = track["chords"]
    scale = track["scale"]
    deg = 2
    for b in range(track["bars"]):
        root, notes = chords[b % len(chords)]
        t0 = int(round(b * bar * RATE))
        freqs = [midi(key + root + n - 12) for n in notes]
        add(buf, pad(freqs, bar * 1.25), t0, 0.16)
        add(buf, bass(midi(key + root - 24), bar * 0.95), t0, 0.22)
        # Arpeggio in eighths, a gentle up-and-down figure.
        figure = [0, 1, 2, 1, 2, 3, 2, 1] if b % 2 == 0 else [0, 2, 1, 2, 3, 2, 1, 2]
        tones = [key + root + n for n in notes] + [key + root + notes[0] + 12]
        for i, k in enumerate(figure):
            tk = int(round((b * bar + i * beat / 2) * RATE))
            add(buf, pluck(midi(tones[k % len(tones)]), 1.6), tk, 0.1 if i % 2 else 0.13)
        # The melody rests in every fourth bar and breathes between phrases.
        if b % 4 == 3 or b < 2:
            continue
        pos = 0.0
        while pos < 4.0 - 1e-6:
            length = [1.0, 1.0, 2.0, 0.5, 1.5][rng.integers(0, 5)]
            length = min(length, 4.0 - pos)
            step = [-1, 0, 1, 1, -1, 2, -2][rng.integers(0, 7)]
            deg = int(np.clip(deg + step, 0, 2 * len(scale) - 1))
            note = key + 12 + scale[deg % len(scale)] + 12 * (deg // len(scale))
            if pos == 0:
                # On the bar's first beat the melody lands on a chord tone.
                cands = [key + 12 + root + n + o for n in notes for o in (0, 12)]
                note = min(cands, key=lambda c: abs(c - note))
            if rng.random() < 0.85:
                tk = int(round((b * bar + pos * beat) * RATE))
                if track["voice"] == "flute":
                    add(buf, flute(midi(note), length * beat * 1.05), tk, 0.14)
                else:
                    add(buf, bell(midi(note), length * beat + 1.2), tk, 0.12)
            pos += length
    out = reverb(buf)
    out = out / (np.abs(out).max() + 1e-9) * 0.6
    return out


def write_mp3(path, samples, kbps=40):
    pcm = np.clip(np.round(samples * 32767), -32768, 32767).astype("<i2")
    with tempfile.TemporaryDirectory() as d:
        wav = os.path.join(d, "in.wav")
        with wave.open(wav, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(pcm.tobytes())
        tmp = os.path.join(d, "out.mp3")
        subprocess.run(["lame", "--quiet", "-m", "m", "--cbr", "-b", str(kbps), "-q", "2",
                        "--noreplaygain", "--resample", "44.1", wav, tmp], check=True)
        with open(tmp, "rb") as f:
            data = f.read()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
