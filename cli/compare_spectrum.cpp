// Welch's average power spectra of a source and its error.
#include "compare_spectrum.h"

#include <kissfft/kissfft.hh>

#include <algorithm>
#include <cmath>

namespace cli {

struct WelchSpectra::Fft {
    explicit Fft(size_t n) : transform(n, false) {}
    kissfft<double> transform;
};

namespace {

size_t WindowFor(uint16_t channels, uint64_t frames)
{
    if (frames < kSmallestSpectrumWindow || channels > kMostSpectrumChannels)
        return 0;
    size_t n = kSpectrumWindow;
    while (n > frames)
        n /= 2;
    return n;
}

} // namespace

WelchSpectra::WelchSpectra(uint16_t channels, uint64_t frames)
    : size(WindowFor(channels, frames)), hann(size), in(size), out(size), filling(size ? channels : 0), spectra(channels)
{
    if (!size)
        return;
    fft = std::make_unique<Fft>(size);
    // The periodic Hann window: its sum is size / 2 exactly, and overlapping halves add
    // up to a constant.
    const double pi = std::acos(-1.0);
    double sum = 0;
    for (size_t i = 0; i < size; ++i) {
        hann[i] = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(size));
        sum += hann[i];
    }
    powerScale = 1 / (sum * sum);
    for (Filling& f : filling) {
        f.source.resize(size);
        f.error.resize(size);
    }
    for (ChannelSpectrum& s : spectra) {
        s.source.assign(size / 2 + 1, 0.0);
        s.error.assign(size / 2 + 1, 0.0);
    }
}

WelchSpectra::~WelchSpectra() = default;

void WelchSpectra::Add(size_t c, int32_t source, int32_t error)
{
    if (!size)
        return;
    Filling& f = filling[c];
    f.source[f.used] = source;
    f.error[f.used] = error;
    if (++f.used < size)
        return;
    Transform(f, spectra[c]);
    // Half overlap: the second half starts the next window.
    std::copy(f.source.begin() + static_cast<ptrdiff_t>(size / 2), f.source.end(), f.source.begin());
    std::copy(f.error.begin() + static_cast<ptrdiff_t>(size / 2), f.error.end(), f.error.begin());
    f.used = size / 2;
}

// Both real signals in one complex transform, the source as the real part and the
// error as the imaginary part; the two spectra are the even and odd parts of its
// result: S[k] = (Z[k] + conj Z[n-k]) / 2 and E[k] = (Z[k] - conj Z[n-k]) / 2i.
void WelchSpectra::Transform(Filling& f, ChannelSpectrum& into)
{
    for (size_t i = 0; i < size; ++i)
        in[i] = {hann[i] * f.source[i], hann[i] * f.error[i]};
    fft->transform.transform(in.data(), out.data());
    for (size_t k = 0; k <= size / 2; ++k) {
        const std::complex<double> z = out[k];
        const std::complex<double> mirror = std::conj(out[(size - k) % size]);
        const double s = std::norm(z + mirror) / 4;
        const double e = std::norm(z - mirror) / 4;
        // One-sided: every bin but DC and half the rate also holds its negative twin.
        const double sides = k == 0 || 2 * k == size ? 1 : 2;
        into.source[k] += sides * powerScale * s;
        into.error[k] += sides * powerScale * e;
    }
    if (&into == &spectra.front())
        ++windows;
}

void WelchSpectra::Finish()
{
    if (!windows)
        return;
    for (ChannelSpectrum& s : spectra) {
        for (double& p : s.source)
            p /= static_cast<double>(windows);
        for (double& p : s.error)
            p /= static_cast<double>(windows);
    }
}

} // namespace cli
