#!/usr/bin/env bash
# Makes the bundled example sounds with sox: short 16-bit PCM WAV files, mono and
# stereo, at a few rates, one in a subfolder (the converter walks folders).
# The files are committed; run this again only to change them. Output is the same
# byte for byte on every run (no dither, no dates in the headers).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

command -v sox >/dev/null || { echo "make-examples: sox not found (apt-get install sox)" >&2; exit 1; }

mkdir -p more
opts=(-D -q)
wav=(-b 16 -e signed-integer -t wav)

# A 440 Hz tone, mono, 22.05 kHz, 1 s, with short fades so it starts and ends quietly.
sox "${opts[@]}" -n -r 22050 -c 1 "${wav[@]}" tone-440-mono.wav \
    synth 1.0 sine 440 gain -6 fade q 0.02 1.0 0.05

# A sweep from 100 Hz to 8 kHz, stereo (the right channel a quarter-period behind),
# 22.05 kHz, 1.5 s.
sox "${opts[@]}" -n -r 22050 -c 2 "${wav[@]}" sweep-stereo.wav \
    synth 1.5 sine 100-8000 sine 100-8000 0 25 gain -6 fade q 0.02 1.5 0.05

# An A major chord (A3, C#4, E4) on a plucked string, stereo, 44.1 kHz, 1 s.
sox "${opts[@]}" -n -r 44100 -c 2 "${wav[@]}" chord-stereo.wav \
    synth 1.0 pluck 220 pluck 277.18 pluck 329.63 remix 1,2v0.5 2v0.5,3 \
    gain -n -3 fade q 0 1.0 0.1

# A square wave at telephone rate, mono, 8 kHz, 0.5 s, in a subfolder.
sox "${opts[@]}" -n -r 8000 -c 1 "${wav[@]}" more/square-8k-mono.wav \
    synth 0.5 square 300 gain -12 fade q 0.01 0.5 0.02

ls -l ./*.wav more/*.wav
