// The average power spectra of a source and of its error, one per channel, by Welch's
// method: Hann windows of 4096 frames (fewer for a shorter sound) at half overlap,
// each transformed with kissfft, and the squared magnitudes averaged.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cli {

// The window of a sound of at least this many frames; a shorter sound gets the
// largest power of two that fits, down to kSmallestSpectrumWindow.
constexpr size_t kSpectrumWindow = 4096;
// A sound shorter than this has no spectrum: too few bins to tell anything.
constexpr size_t kSmallestSpectrumWindow = 64;
// A sound of more channels has no spectra: each channel keeps about 100 kB while they
// are summed, and a header may claim up to 65535 channels.
constexpr uint16_t kMostSpectrumChannels = 32;

// Per bin from 0 (DC) to the window size / 2 (half the rate), the mean power in
// squared sample units, scaled so that a sine of RMS r centred on a bin reads r^2
// there (and a constant c reads c^2 at DC): 10 log10(power / full scale^2) is the
// bin's level in dBFS.
struct ChannelSpectrum {
    std::vector<double> source;
    std::vector<double> error;
};

class WelchSpectra {
public:
    WelchSpectra(uint16_t channels, uint64_t frames);
    ~WelchSpectra();
    WelchSpectra(const WelchSpectra&) = delete;
    WelchSpectra& operator=(const WelchSpectra&) = delete;

    // The next sample of channel c (channels interleaved, frames in order): the
    // source and the error decoded - source.
    void Add(size_t c, int32_t source, int32_t error);
    // Call once after the last sample: the sums become means.
    void Finish();

    // The window in frames; 0 when the sound is too short for a spectrum or has too
    // many channels.
    size_t WindowFrames() const { return size; }
    // Windows averaged per channel.
    uint64_t Windows() const { return windows; }
    // The frequency of bin k in Hz.
    double BinHz(size_t k, uint32_t rate) const { return size ? static_cast<double>(k) * rate / size : 0; }
    const ChannelSpectrum& Channel(size_t c) const { return spectra[c]; }

private:
    struct Filling {
        std::vector<double> source, error; // the window being filled
        size_t used = 0;
    };
    void Transform(Filling& f, ChannelSpectrum& into);

    size_t size;
    uint64_t windows = 0;
    struct Fft; // kissfft, kept out of this header
    std::unique_ptr<Fft> fft;
    std::vector<double> hann;
    double powerScale = 0; // 1 / (sum of the window)^2
    std::vector<std::complex<double>> in, out;
    std::vector<Filling> filling;
    std::vector<ChannelSpectrum> spectra;
};

} // namespace cli
