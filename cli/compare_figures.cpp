// The figures of a decoded sound against its source.
#include "compare_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace cli {

namespace {


// At 44100 Hz a window is 882 frames. At very low rates the rounding gives 0 (10 Hz: 0.2), and the
// minimum of 1 keeps Add from taking a remainder by zero.
uint32_t FramesPerWindow(uint32_t rate)
{
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(rate * 0.020)));
}

// A window's SNR in dB within the bounds, or NaN for a silent window.
float WindowSnr(double signal, double noise, uint64_t count)
{
    // The RMS limit is squared and multiplied by count to compare with a sum of squares. Past this
    // test signal is above 0, so the logarithm is finite; noise of 0 gets the ceiling instead of a
    // division by zero.
    const double silent = kSilentWindowRms * kFullScale;
    if (count == 0 || signal < silent * silent * static_cast<double>(count))
        return std::numeric_limits<float>::quiet_NaN();
    const double db = noise == 0 ? kWindowSnrCeilingDb : 10.0 * std::log10(signal / noise);
    return static_cast<float>(std::clamp(db, kWindowSnrFloorDb, kWindowSnrCeilingDb));
}

// Averages decibels, not energies, and skips silent windows: 30, NaN and 50 give 40 with
// loudWindows 2.
void AverageWindows(ChannelFigures& f)
{
    double sum = 0;
    f.loudWindows = 0;
    for (float db : f.windowSnrDb)
        if (!std::isnan(db)) {
            sum += db;
            ++f.loudWindows;
        }
    f.segmentalSnrDb = f.loudWindows ? sum / static_cast<double>(f.loudWindows) : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

// Members are initialised in the order of their declaration, and frames, columns and the vectors
// depend on earlier ones. A partial last frame counts: 7 samples in 2 channels are 4 frames.
SoundComparer::SoundComparer(uint16_t channelCount, uint32_t sampleRate, uint64_t sampleCount, size_t plotColumns)
    : channels(std::max<uint16_t>(channelCount, 1)),
      rate(sampleRate),
      samples(sampleCount),
      frames((sampleCount + channels - 1) / channels),
      columns(static_cast<size_t>(std::min<uint64_t>(plotColumns, frames))),
      windowFrames(FramesPerWindow(sampleRate)),
      perChannel(channels),
      window(channels),
      spectra(channels, frames)
{
    for (ChannelFigures& f : perChannel) {
        f.source.resize(columns);
        f.decoded.resize(columns);
        f.level.resize(columns);
    }
}

// The overall window is worked out from the channels' summed energies, so it is not the mean of
// their SNRs, and a loud channel weighs more.
void SoundComparer::CloseWindow()
{
    WindowSums all;
    for (size_t c = 0; c < channels; ++c) {
        WindowSums& w = window[c];
        perChannel[c].windowSnrDb.push_back(WindowSnr(w.signal, w.noise, w.samples));
        all.signal += w.signal;
        all.noise += w.noise;
        all.samples += w.samples;
        w = WindowSums{};
    }
    overall.windowSnrDb.push_back(WindowSnr(all.signal, all.noise, all.samples));
}

// seen carries the position between calls, so a piece may end in the middle of a frame.
void SoundComparer::Add(const int16_t* source, const int16_t* decoded, size_t count)
{
    const double onePercent = 0.01 * kFullScale;
    const double onePermille = 0.001 * kFullScale;
    for (size_t i = 0; i < count; ++i, ++seen) {
        const uint64_t frame = seen / channels;
        const size_t c = static_cast<size_t>(seen % channels);
        // A window is closed by the first sample of the next one, which leaves the last window to
        // Finish.
        if (c == 0 && frame > 0 && frame % windowFrames == 0)
            CloseWindow();
        const int32_t s = source[i];
        const int32_t d = decoded[i];
        const int32_t e = d - s;
        const int32_t before = overall.tally.peakError;
        overall.tally.Add(s, d);
        // Strictly greater, so the first of several equal peaks is kept.
        if (overall.tally.peakError > before)
            peakIndex = seen;
        ChannelFigures& f = perChannel[c];
        f.tally.Add(s, d);
        const double a = std::abs(e);
        aboveOnePercent += a > onePercent;
        aboveOnePermille += a > onePermille;
        WindowSums& w = window[c];
        w.signal += static_cast<double>(s) * s;
        w.noise += static_cast<double>(e) * e;
        ++w.samples;
        spectra.Add(c, s, e);
        // columns is 0 whenever frames is, so this also guards the division below.
        if (columns) {
            // Scales frames to columns: with 1000 frames and 100 columns, frame 999 goes to column
            // 99. The limit keeps surplus samples inside the last column.
            const size_t column = static_cast<size_t>(std::min<uint64_t>(frame, frames - 1) * columns / frames);
            f.source[column].Add(s);
            f.decoded[column].Add(d);
            f.level[column].Add(s, e);
        }
    }
}

void SoundComparer::Finish()
{
    if (seen > 0)
        CloseWindow();
    for (ChannelFigures& f : perChannel)
        AverageWindows(f);
    AverageWindows(overall);
    spectra.Finish();
}

std::string TimeText(double seconds, double duration)
{
    // The sound's duration picks the unit, not the time itself, so all times given for one sound
    // share it.
    const bool ms = duration > 0 && duration < 0.1;
    if (seconds == 0)
        return ms ? "0 ms" : "0 s";
    char text[48];
    snprintf(text, sizeof text, ms ? "%.3f ms" : "%.3f s", ms ? seconds * 1000 : seconds);
    return text;
}

std::string DecibelText(double db, const char* unit)
{
    if (std::isnan(db))
        return "n/a";
    char text[48];
    if (std::isinf(db))
        snprintf(text, sizeof text, "%s %s", db < 0 ? "-inf" : "inf", unit);
    else
        snprintf(text, sizeof text, "%.1f %s", db, unit);
    return text;
}

std::string OffsetText(double offset)
{
    if (std::isnan(offset))
        return "n/a";
    char text[48];
    // A value such as -0.004 would otherwise print as "-0.00".
    snprintf(text, sizeof text, "%.2f", std::fabs(offset) < 0.005 ? 0.0 : offset);
    return text;
}

} // namespace cli
