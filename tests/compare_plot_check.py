#!/usr/bin/env python3
"""qsx compare --plot, read back by python3's XML parser: one channel row per channel
of the source, each with the source, decoded, error level and segmental SNR paths, a
spectrum per channel with the source's and the error's line, a title naming both
files, well-formed XML even for file names that are not UTF-8 or hold markup
characters, and for an empty sound a picture that says there is nothing to compare.

usage: compare_plot_check.py PATH/TO/qsx
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"


def write_wav(path, frames, channels, rate):
    data = b"".join(struct.pack("<%dh" % channels, *f) for f in frames)
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def tone(n, channels, rate):
    out = []
    for i in range(n):
        fade = min(1.0, i / (0.1 * n), (n - i) / (0.3 * n))  # a quiet end, left out of the segmental SNR
        out.append(tuple(int(12000 * fade * math.sin(2 * math.pi * (220 + 110 * c) * i / rate)) for c in range(channels)))
    return out


def run(qsx, *args):
    r = subprocess.run([qsx, *args], capture_output=True)
    if r.returncode != 0:
        raise AssertionError("qsx %s failed (%d): %s" % (" ".join(map(os.fsdecode, args)), r.returncode, r.stderr))
    return r


def check(qsx, folder, name, channels, rate, seconds):
    source = os.path.join(folder, name + b".wav")
    packed = os.path.join(folder, name + b".qsx")
    plot = os.path.join(folder, name + b".svg")
    write_wav(source, tone(int(rate * seconds), channels, rate), channels, rate)
    run(qsx, b"convert", b"-q", source)
    run(qsx, b"compare", source, packed, b"--plot", plot)

    root = ET.parse(plot).getroot()  # raises on anything that is not well-formed
    assert root.tag == SVG + "svg", root.tag
    rows = [g for g in root.iter(SVG + "g") if g.get("class") == "channel"]
    assert len(rows) == channels, "%s: %d channel rows for %d channels" % (name, len(rows), channels)
    for number, row in enumerate(rows, 1):
        assert row.get("data-channel") == str(number)
        paths = {p.get("class"): p.get("d") for p in row.iter(SVG + "path") if p.get("class")}
        for kind in ("source", "decoded", "error", "error-peak", "source-level", "snr", "mean"):
            assert paths.get(kind), "%s: row %d has no %s path" % (name, number, kind)
        # A move and a line per column for the bars; no NaN or infinity in coordinates.
        for kind, d in paths.items():
            assert "nan" not in d.lower() and "inf" not in d.lower(), (kind, d[:80])
    spectra = [g for g in root.iter(SVG + "g") if g.get("class") == "spectrum"]
    assert len(spectra) == channels, "%s: %d spectra for %d channels" % (name, len(spectra), channels)
    for number, spectrum in enumerate(spectra, 1):
        assert spectrum.get("data-channel") == str(number)
        paths = {p.get("class"): p.get("d") for p in spectrum.iter(SVG + "path") if p.get("class")}
        for kind in ("spectrum-source", "spectrum-error"):
            d = paths.get(kind)
            assert d and "nan" not in d.lower() and "inf" not in d.lower(), "%s: spectrum %d: %s" % (name, number, kind)
            # At most a point per pixel column of the 900.
            assert d.count(" ") <= 2 * 900, (kind, d.count(" "))
    texts = ["".join(t.itertext()) for t in root.iter(SVG + "text")]
    title = texts[0]
    shown = os.fsdecode(name).encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    assert shown + ".wav" in title and shown + ".qsx" in title, (title, shown)
    assert any(t.startswith("SNR ") and " dB" in t for t in texts), texts[:3]
    assert any(t in ("time (s)", "time (ms)") for t in texts)
    assert any(t == "frequency (Hz)" for t in texts)


def check_empty(qsx, folder):
    source = os.path.join(folder, b"empty.wav")
    packed = os.path.join(folder, b"empty.qsx")
    plot = os.path.join(folder, b"empty.svg")
    write_wav(source, [], 2, 8000)
    run(qsx, b"convert", b"-q", source)
    out = run(qsx, b"compare", source, packed, b"--plot", plot).stdout.decode()
    assert "0 samples, nothing to compare" in out, out
    root = ET.parse(plot).getroot()
    assert not [g for g in root.iter(SVG + "g") if g.get("class") in ("channel", "spectrum")]
    assert any("nothing to compare" in "".join(t.itertext()) for t in root.iter(SVG + "text"))


def main():
    qsx = os.fsencode(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder:
        folder = os.fsencode(folder)
        check(qsx, folder, b"mono", 1, 22050, 1.0)
        check(qsx, folder, b"stereo", 2, 44100, 0.5)
        check(qsx, folder, b"three", 3, 8000, 2.0)
        check(qsx, folder, b"tiny", 2, 8000, 0.01)  # fewer frames than columns
        check(qsx, folder, b"odd & <name> \"q\" \xff\xfe caf\xc3\xa9", 1, 16000, 0.5)
        check_empty(qsx, folder)
    print("compare_plot_check: all passed")


if __name__ == "__main__":
    main()
