// The figures of a decoded sound against its source: SNR, segmental SNR, peak error,
// error level and offset, the share of large errors, the per-column ranges and levels
// a plot draws, and the spectra of the source and the error.
#pragma once

#include "compare_spectrum.h"
#include "verify.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// 20 ms windows whose source is quieter than this (RMS as a share of full scale,
// -60 dBFS) are silent and left out of the segmental SNR.
constexpr double kSilentWindowRms = 0.001;
// A window's SNR is held within these bounds before it is averaged, so an exactly
// decoded window counts as very good rather than as infinitely good.
constexpr double kWindowSnrFloorDb = -20.0;
constexpr double kWindowSnrCeilingDb = 100.0;

// The smallest and largest value of one pixel column.
struct ValueRange {
    int32_t min = 0;
    int32_t max = 0;
    bool empty = true;
    void Add(int32_t v)
    {
        if (empty) {
            min = max = v;
            empty = false;
        } else if (v < min) {
            min = v;
        } else if (v > max) {
            max = v;
        }
    }
};

// The levels of one pixel column: its source and error energies and its largest error.
struct ColumnLevel {
    double sourceEnergy = 0; // sum of source sample squares
    double errorEnergy = 0;  // sum of squared errors
    int32_t errorPeak = 0;   // largest |error|
    uint32_t count = 0;      // samples
    void Add(int32_t source, int32_t error)
    {
        sourceEnergy += static_cast<double>(source) * source;
        errorEnergy += static_cast<double>(error) * error;
        const int32_t a = error < 0 ? -error : error;
        if (a > errorPeak)
            errorPeak = a;
        ++count;
    }
    // RMS levels in dBFS; -infinity for silence (and for an empty column).
    double SourceDbfs() const { return LevelDbfs(count ? std::sqrt(sourceEnergy / count) : 0); }
    double ErrorRmsDbfs() const { return LevelDbfs(count ? std::sqrt(errorEnergy / count) : 0); }
    double ErrorPeakDbfs() const { return LevelDbfs(errorPeak); }
};

struct ChannelFigures {
    ErrorTally tally;
    double segmentalSnrDb = 0; // NaN when every window is silent
    size_t loudWindows = 0;    // windows that count in the segmental SNR
    // One SNR per 20 ms window in dB (held within the bounds above); NaN when silent.
    std::vector<float> windowSnrDb;
    // Per pixel column: the source and the decoded sound, and the levels.
    std::vector<ValueRange> source, decoded;
    std::vector<ColumnLevel> level;
};

// Accumulates the comparison of an interleaved source with its decoded copy, handed
// over in pieces of any length, in one pass and without keeping the samples.
class SoundComparer {
public:
    // samples counts single samples (all channels together); columns is the plot's
    // width in pixel columns (fewer when the sound has fewer frames).
    SoundComparer(uint16_t channels, uint32_t rate, uint64_t samples, size_t columns);

    void Add(const int16_t* source, const int16_t* decoded, size_t count);
    // Call once after the last sample: closes the last window and works out the means.
    void Finish();

    uint16_t Channels() const { return channels; }
    uint32_t Rate() const { return rate; }
    uint64_t Samples() const { return samples; }
    uint64_t Frames() const { return frames; }
    double DurationSeconds() const { return rate ? static_cast<double>(frames) / rate : 0.0; }
    uint32_t WindowFrames() const { return windowFrames; }
    size_t Columns() const { return columns; }

    const ChannelFigures& Channel(size_t c) const { return perChannel[c]; }
    // Every channel together: the SNR and peak error that qsx convert -v shows.
    const ChannelFigures& Overall() const { return overall; }

    // Where the largest error is (its first place): frame index and channel from 0.
    uint64_t PeakFrame() const { return peakIndex / channels; }
    uint16_t PeakChannel() const { return static_cast<uint16_t>(peakIndex % channels); }
    // Share (0..1) of samples whose |error| exceeds 1% and 0.1% of full scale.
    double ShareAbovePercent() const { return Share(aboveOnePercent); }
    double ShareAbovePermille() const { return Share(aboveOnePermille); }
    // The source's and the error's average spectra per channel.
    const WelchSpectra& Spectra() const { return spectra; }

private:
    struct WindowSums {
        double signal = 0;
        double noise = 0;
        uint64_t samples = 0;
    };
    void CloseWindow();
    double Share(uint64_t n) const { return samples ? static_cast<double>(n) / static_cast<double>(samples) : 0.0; }

    const uint16_t channels;
    const uint32_t rate;
    const uint64_t samples;
    const uint64_t frames;
    const size_t columns;
    const uint32_t windowFrames;
    std::vector<ChannelFigures> perChannel;
    ChannelFigures overall;
    std::vector<WindowSums> window; // per channel, the window being filled
    uint64_t seen = 0;              // samples added so far
    uint64_t peakIndex = 0;
    uint64_t aboveOnePercent = 0;
    uint64_t aboveOnePermille = 0;
    WelchSpectra spectra;
};

// A time in the unit that suits a sound of the given duration: "12.345 s", or for a
// sound shorter than 0.1 s "1.125 ms"; a time of 0 is "0 s" or "0 ms" ("0 s" for an
// empty sound).
std::string TimeText(double seconds, double duration);
// A figure in decibels with one decimal and its unit: "38.2 dB", "-71.0 dBFS"; "inf dB"
// or "-inf dBFS" when infinite, "n/a" when undefined.
std::string DecibelText(double db, const char* unit);
// An offset in sample units with two decimals, never "-0.00"; "n/a" when undefined.
std::string OffsetText(double offset);

} // namespace cli
