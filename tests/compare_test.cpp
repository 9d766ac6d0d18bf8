// The comparison's figures on built signals whose SNR is known in closed form, the
// SVG writer's escaping and numbers, and the picture's size on a long sound.
#include "compare_figures.h"
#include "compare_plot.h"
#include "svgwriter.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using cli::SoundComparer;

constexpr double kPi = 3.14159265358979323846;

// Feeds source and decoded in uneven pieces (the reader hands over blocks of any
// length), then finishes.
void Feed(SoundComparer& c, const std::vector<int16_t>& source, const std::vector<int16_t>& decoded)
{
    ASSERT_EQ(source.size(), decoded.size());
    size_t at = 0;
    for (size_t piece = 1; at < source.size(); piece = piece * 3 + 1) {
        const size_t n = std::min(piece, source.size() - at);
        c.Add(source.data() + at, decoded.data() + at, n);
        at += n;
    }
    c.Finish();
}

std::vector<int16_t> Plus(const std::vector<int16_t>& s, const std::function<int(size_t)>& error)
{
    std::vector<int16_t> d(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        d[i] = static_cast<int16_t>(s[i] + error(i));
    return d;
}

std::vector<int16_t> SquareWave(size_t count, int amplitude, size_t halfPeriod)
{
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<int16_t>((i / halfPeriod) % 2 ? -amplitude : amplitude);
    return s;
}

struct ClosedFormCase {
    const char* name;
    std::vector<int16_t> source;
    std::function<int(size_t)> error;
    double snrDb;   // what the formula gives
    int32_t peak;
    double above1;  // share of samples with |error| > 1% of full scale
    double above01; // ... > 0.1%
};

// Mono signals with a known added error: SNR, peak and shares from the formulas, and
// a segmental SNR equal to the SNR where every window has the same ratio.
TEST(CompareFigures, KnownErrorsGiveTheirClosedFormFigures)
{
    const size_t n = 8000; // one second at 8 kHz: 50 windows of 160 frames
    // A sine of amplitude A (a whole number of periods per window) against an error
    // of +-d alternating: SNR = 10 log10((A^2 / 2) / d^2).
    std::vector<int16_t> sine(n);
    for (size_t i = 0; i < n; ++i)
        sine[i] = static_cast<int16_t>(std::lround(12000 * std::sin(2 * kPi * 100 * i / 8000.0)));
    double sineEnergy = 0;
    for (int16_t v : sine)
        sineEnergy += static_cast<double>(v) * v;
    const ClosedFormCase cases[] = {
        // Square of amplitude 8000 plus a constant 80: 20 log10(8000 / 80) = 40 dB.
        {"square plus constant", SquareWave(n, 8000, 40), [](size_t) { return 80; }, 40.0, 80, 0.0, 1.0},
        // Plus a constant 800: 20 dB, every error over 1% (327.68) of full scale.
        {"square plus large constant", SquareWave(n, 8000, 40), [](size_t) { return -800; }, 20.0, 800, 1.0, 1.0},
        {"sine plus alternating", sine, [](size_t i) { return i % 2 ? 30 : -30; },
         10 * std::log10(sineEnergy / n / (30.0 * 30.0)), 30, 0.0, 0.0},
        // The thresholds are strict: 328 is over 1% of 32768, 327 is not; 33 over 0.1%.
        {"errors at the thresholds", SquareWave(n, 8000, 40), [](size_t i) { return i % 4 == 0 ? 328 : i % 4 == 1 ? 327 : i % 4 == 2 ? 33 : 32; },
         10 * std::log10(64e6 / ((328.0 * 328 + 327.0 * 327 + 33 * 33 + 32 * 32) / 4)), 328, 0.25, 0.75},
    };
    for (const ClosedFormCase& k : cases) {
        SCOPED_TRACE(k.name);
        SoundComparer c(1, 8000, n, cli::kPlotColumns);
        Feed(c, k.source, Plus(k.source, k.error));
        EXPECT_NEAR(c.Overall().tally.SnrDb(), k.snrDb, 1e-9);
        EXPECT_NEAR(c.Channel(0).tally.SnrDb(), k.snrDb, 1e-9);
        EXPECT_EQ(c.Overall().tally.peakError, k.peak);
        EXPECT_DOUBLE_EQ(c.ShareAbovePercent(), k.above1);
        EXPECT_DOUBLE_EQ(c.ShareAbovePermille(), k.above01);
        EXPECT_EQ(c.Channel(0).loudWindows, 50u);
        EXPECT_NEAR(c.Overall().segmentalSnrDb, k.snrDb, 1e-4);
        EXPECT_DOUBLE_EQ(c.DurationSeconds(), 1.0);
    }
}

// Interleaved stereo: an exact left channel and a right one with a known error are
// told apart, and the peak is placed at its frame and channel.
TEST(CompareFigures, StereoChannelsAreToldApart)
{
    const size_t frames = 4410;
    const std::vector<int16_t> left = SquareWave(frames, 10000, 21);
    const std::vector<int16_t> right = SquareWave(frames, 5000, 50);
    std::vector<int16_t> source, decoded;
    for (size_t f = 0; f < frames; ++f) {
        source.push_back(left[f]);
        source.push_back(right[f]);
        decoded.push_back(left[f]);
        decoded.push_back(static_cast<int16_t>(right[f] + (f == 3000 ? 500 : 50)));
    }
    SoundComparer c(2, 44100, source.size(), cli::kPlotColumns);
    Feed(c, source, decoded);

    EXPECT_EQ(c.Frames(), frames);
    EXPECT_TRUE(std::isinf(c.Channel(0).tally.SnrDb()));
    EXPECT_EQ(c.Channel(0).tally.peakError, 0);
    EXPECT_EQ(c.Channel(0).tally.SnrText(), "inf dB");
    const double noise = (frames - 1) * 50.0 * 50 + 500.0 * 500;
    EXPECT_NEAR(c.Channel(1).tally.SnrDb(), 10 * std::log10(frames * 25e6 / noise), 1e-9);
    EXPECT_NEAR(c.Overall().tally.SnrDb(), 10 * std::log10(frames * (1e8 + 25e6) / noise), 1e-9);
    EXPECT_EQ(c.Overall().tally.peakError, 500);
    EXPECT_EQ(c.PeakFrame(), 3000u);
    EXPECT_EQ(c.PeakChannel(), 1);
    // The exact channel's windows sit at the ceiling; the segmental SNR is theirs.
    EXPECT_DOUBLE_EQ(c.Channel(0).segmentalSnrDb, cli::kWindowSnrCeilingDb);
    // Every column of the right channel's error holds the added error.
    for (const cli::ColumnLevel& l : c.Channel(1).level)
        EXPECT_GE(l.errorPeak, 50);
    for (const cli::ColumnLevel& l : c.Channel(0).level)
        EXPECT_EQ(l.errorPeak, 0);
}

// Silent windows count in the SNR but not in the segmental SNR; a sound whose every
// window is silent has none.
TEST(CompareFigures, SilentWindowsAreLeftOutOfTheSegmentalSnr)
{
    const size_t n = 16000; // 2 s at 8 kHz: 100 windows
    std::vector<int16_t> source = SquareWave(n, 8000, 40);
    for (size_t i = 0; i < n / 2; ++i)
        source[i] = static_cast<int16_t>(i % 2 ? 20 : -20); // -64 dBFS: silent
    SoundComparer c(1, 8000, n, cli::kPlotColumns);
    Feed(c, source, Plus(source, [](size_t) { return 8; }));
    EXPECT_EQ(c.Channel(0).loudWindows, 50u);
    EXPECT_NEAR(c.Channel(0).segmentalSnrDb, 20 * std::log10(8000.0 / 8), 1e-4);
    for (size_t w = 0; w < 50; ++w)
        EXPECT_TRUE(std::isnan(c.Channel(0).windowSnrDb[w])) << w;

    SoundComparer quiet(1, 8000, 800, 100);
    const std::vector<int16_t> hush(800, 3);
    Feed(quiet, hush, Plus(hush, [](size_t) { return 1; }));
    EXPECT_TRUE(std::isnan(quiet.Overall().segmentalSnrDb));
    EXPECT_EQ(quiet.Overall().loudWindows, 0u);
    EXPECT_NEAR(quiet.Overall().tally.SnrDb(), 20 * std::log10(3.0), 1e-9);
}

// A sound shorter than the plot gets a column per frame; every frame lands in one.
TEST(CompareFigures, ShortSoundsGetAColumnPerFrame)
{
    const std::vector<int16_t> s = {100, -100, 200, -200, 300, -300, 400}; // 3.5 stereo frames
    SoundComparer c(2, 8000, s.size(), cli::kPlotColumns);
    Feed(c, s, s);
    ASSERT_EQ(c.Frames(), 4u);
    ASSERT_EQ(c.Columns(), 4u);
    EXPECT_EQ(c.Channel(0).source[3].max, 400);
    EXPECT_TRUE(c.Channel(1).source[3].empty);
    EXPECT_EQ(c.Channel(1).source[2].min, -300);
}

double Dbfs(double rms)
{
    return 20 * std::log10(rms / 32768.0);
}

// The level of a spectrum bin in dBFS.
double BinDbfs(const std::vector<double>& bins, size_t k)
{
    return 10 * std::log10(bins[k] / (32768.0 * 32768.0));
}

// A sine whose decoded copy carries a second, quiet sine as its error: the error's RMS,
// peak and offset are those of the error samples, and each spectrum shows its own
// sine at its own bin at its RMS level, with the other signal kept out of it.
TEST(CompareFigures, AnErrorSineHasItsLevelAndItsBin)
{
    const uint32_t rate = 8000;
    const size_t n = 4 * rate;          // 15 windows of 4096 at half overlap
    const size_t sourceBin = 300;       // 585.9 Hz, centred on a bin
    const size_t errorBin = 1000;       // 1953.1 Hz
    const double errorAmplitude = 40.0; // about -61 dBFS
    std::vector<int16_t> source(n), decoded(n);
    double errorEnergy = 0, errorSum = 0;
    int32_t peak = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / cli::kSpectrumWindow;
        source[i] = static_cast<int16_t>(std::lround(12000 * std::sin(2 * kPi * sourceBin * t)));
        const int e = static_cast<int>(std::lround(errorAmplitude * std::sin(2 * kPi * errorBin * t)));
        decoded[i] = static_cast<int16_t>(source[i] + e);
        errorEnergy += static_cast<double>(e) * e;
        errorSum += e;
        peak = std::max(peak, std::abs(e));
    }
    SoundComparer c(1, rate, n, cli::kPlotColumns);
    Feed(c, source, decoded);

    const ErrorTally& t = c.Overall().tally;
    EXPECT_NEAR(t.ErrorRmsDbfs(), Dbfs(std::sqrt(errorEnergy / n)), 1e-9);
    EXPECT_NEAR(t.ErrorRmsDbfs(), Dbfs(errorAmplitude / std::sqrt(2.0)), 0.05); // the sine's RMS
    EXPECT_NEAR(t.PeakErrorDbfs(), Dbfs(peak), 1e-9);
    EXPECT_NEAR(t.DcOffset(), errorSum / n, 1e-12);
    EXPECT_NEAR(c.Channel(0).tally.ErrorRmsDbfs(), t.ErrorRmsDbfs(), 1e-12);

    const cli::WelchSpectra& w = c.Spectra();
    ASSERT_EQ(w.WindowFrames(), cli::kSpectrumWindow);
    EXPECT_EQ(w.Windows(), (n - cli::kSpectrumWindow) / (cli::kSpectrumWindow / 2) + 1);
    EXPECT_NEAR(w.BinHz(errorBin, rate), 1953.125, 1e-9);
    const cli::ChannelSpectrum& s = w.Channel(0);
    ASSERT_EQ(s.error.size(), cli::kSpectrumWindow / 2 + 1);
    // A sine centred on a bin reads its RMS level there.
    EXPECT_NEAR(BinDbfs(s.source, sourceBin), Dbfs(12000 / std::sqrt(2.0)), 0.05);
    EXPECT_NEAR(BinDbfs(s.error, errorBin), Dbfs(errorAmplitude / std::sqrt(2.0)), 0.1);
    // Each signal stays in its own spectrum: far below its own peak at the other's bin
    // (what is left there is rounding).
    EXPECT_LT(BinDbfs(s.error, sourceBin), BinDbfs(s.error, errorBin) - 50);
    EXPECT_LT(BinDbfs(s.source, errorBin), BinDbfs(s.source, sourceBin) - 100);
    // The Hann window's leak: -6 dB at the next bin, nothing much two bins off.
    EXPECT_NEAR(BinDbfs(s.error, errorBin + 1), BinDbfs(s.error, errorBin) - 6.02, 0.1);
    EXPECT_LT(BinDbfs(s.error, errorBin + 3), BinDbfs(s.error, errorBin) - 50);
}

// White noise as the error spreads its power evenly: each bin holds 3 sigma^2 / N of
// the Hann window's N samples, about 31 dB below the noise's RMS level at N = 4096.
// A silent source that decodes at a constant offset has that offset as its DC.
TEST(CompareFigures, WhiteErrorIsFlatAndAnOffsetIsDc)
{
    const size_t n = 20 * cli::kSpectrumWindow;
    const std::vector<int16_t> noise = testing_support::Noise(n, 11, 30);
    const std::vector<int16_t> source = testing_support::Tone(n, 440, 44100, 8000);
    double mean = 0;
    for (int16_t v : noise)
        mean += v;
    mean /= n;
    double variance = 0;
    for (int16_t v : noise)
        variance += (v - mean) * (v - mean);
    variance /= n;
    SoundComparer c(1, 44100, n, cli::kPlotColumns);
    Feed(c, source, Plus(source, [&](size_t i) { return noise[i]; }));
    const std::vector<double>& e = c.Spectra().Channel(0).error;
    const size_t half = cli::kSpectrumWindow / 2;
    double sum = 0;
    for (size_t k = 2; k < half; ++k)
        sum += e[k];
    const double perBin = 3 * variance / cli::kSpectrumWindow;
    EXPECT_NEAR(sum / static_cast<double>(half - 2) / perBin, 1.0, 0.03);
    EXPECT_NEAR(c.Overall().tally.DcOffset(), mean, 1e-12);
    // Evenly: the mean of the lower and of the upper half agree.
    double low = 0, high = 0;
    for (size_t k = 2; k < half / 2; ++k)
        low += e[k];
    for (size_t k = half / 2; k < half; ++k)
        high += e[k];
    EXPECT_NEAR(10 * std::log10((low / (half / 2 - 2)) / (high / (half / 2))), 0.0, 0.3);

    const size_t m = 10000;
    const std::vector<int16_t> silence(m, 0);
    SoundComparer quiet(1, 8000, m, cli::kPlotColumns);
    Feed(quiet, silence, Plus(silence, [](size_t) { return -14; }));
    const ErrorTally& t = quiet.Overall().tally;
    EXPECT_DOUBLE_EQ(t.DcOffset(), -14.0);
    EXPECT_NEAR(t.ErrorRmsDbfs(), Dbfs(14), 1e-9);
    EXPECT_NEAR(t.PeakErrorDbfs(), Dbfs(14), 1e-9);
    EXPECT_NEAR(BinDbfs(quiet.Spectra().Channel(0).error, 0), Dbfs(14), 1e-6);
    EXPECT_TRUE(std::isinf(BinDbfs(quiet.Spectra().Channel(0).source, 0)));
}

// No samples: no figures (NaN), no windows, and a picture that says so; exact
// copies: an error level of -infinity.
TEST(CompareFigures, EmptyAndExactSounds)
{
    SoundComparer empty(2, 8000, 0, cli::kPlotColumns);
    empty.Finish();
    EXPECT_EQ(empty.Frames(), 0u);
    EXPECT_EQ(empty.Columns(), 0u);
    EXPECT_EQ(empty.Spectra().WindowFrames(), 0u);
    EXPECT_TRUE(std::isnan(empty.Overall().tally.ErrorRmsDbfs()));
    EXPECT_TRUE(std::isnan(empty.Overall().tally.DcOffset()));
    EXPECT_TRUE(std::isnan(empty.Overall().segmentalSnrDb));
    const std::string svg = cli::PlotComparison(empty, "e.wav", "e.qsx");
    EXPECT_NE(svg.find("0 samples, nothing to compare"), std::string::npos);
    EXPECT_EQ(svg.find("class=\"channel\""), std::string::npos);

    const std::vector<int16_t> s = testing_support::Tone(5000, 300, 8000, 9000);
    SoundComparer exact(1, 8000, s.size(), cli::kPlotColumns);
    Feed(exact, s, s);
    EXPECT_EQ(exact.Overall().tally.ErrorRmsDbfs(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(exact.Overall().tally.PeakErrorDbfs(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(exact.Overall().tally.DcOffset(), 0.0);
    const std::string picture = cli::PlotComparison(exact, "x.wav", "x.qsx");
    EXPECT_EQ(picture.find("spectrum-error"), std::string::npos) << "no error to draw";
    EXPECT_NE(picture.find("spectrum-source"), std::string::npos);
    EXPECT_EQ(picture.find("nan"), std::string::npos);
    EXPECT_NE(picture.find("error RMS -inf dBFS"), std::string::npos);
}

// The window: 4096 frames, or for a shorter sound the largest power of two that fits,
// down to 64; below that, or for too many channels, no spectrum.
TEST(CompareFigures, ShortSoundsGetAShorterWindowOrNone)
{
    const std::pair<uint64_t, size_t> cases[] = {
        {0, 0}, {9, 0}, {63, 0}, {64, 64}, {100, 64}, {4095, 2048}, {4096, 4096}, {1000000, 4096},
    };
    for (const auto& k : cases) {
        cli::WelchSpectra w(1, k.first);
        EXPECT_EQ(w.WindowFrames(), k.second) << k.first;
    }
    // Spectra for up to 32 channels; past that none, so a header's 65535 channels
    // cannot ask for gigabytes.
    EXPECT_EQ(cli::WelchSpectra(32, 100000).WindowFrames(), 4096u);
    EXPECT_EQ(cli::WelchSpectra(33, 100000).WindowFrames(), 0u);
    // 100 frames: two windows of 64 at half overlap, the last 4 frames in none.
    const std::vector<int16_t> s = testing_support::Tone(100, 1000, 8000, 9000);
    SoundComparer c(1, 8000, s.size(), cli::kPlotColumns);
    Feed(c, s, Plus(s, [](size_t i) { return i % 2 ? 3 : -3; }));
    EXPECT_EQ(c.Spectra().Windows(), 2u);
    // +-3 alternating is a tone at half the rate: its last bin.
    const std::vector<double>& e = c.Spectra().Channel(0).error;
    EXPECT_EQ(std::max_element(e.begin(), e.end()) - e.begin(), 32);
}

// Times in the unit that suits the sound, and time-axis ticks that differ however
// short the sound is.
TEST(ComparePlot, TimesReadInTheirUnitAndTicksDiffer)
{
    const std::pair<std::pair<double, double>, const char*> texts[] = {
        {{0, 0}, "0 s"},
        {{0, 0.001125}, "0 ms"},
        {{0.000625, 0.001125}, "0.625 ms"},
        {{0.001125, 0.001125}, "1.125 ms"},
        {{0.05, 0.099}, "50.000 ms"},
        {{0.017, 1.0}, "0.017 s"},
        {{1.173, 6.226}, "1.173 s"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(cli::TimeText(t.first.first, t.first.second), t.second) << t.first.first << " of " << t.first.second;

    struct Sound {
        uint64_t frames;
        uint32_t rate;
        const char* unit;
    } sounds[] = {{1, 44100, "time (ms)"}, {9, 8000, "time (ms)"}, {80, 8000, "time (ms)"}, {4000, 8000, "time (s)"},
                  {8000 * 125, 8000, "time (s)"}};
    for (const Sound& k : sounds) {
        SCOPED_TRACE(k.frames);
        const std::vector<int16_t> s = testing_support::Tone(k.frames, 300, k.rate, 9000);
        SoundComparer c(1, k.rate, s.size(), cli::kPlotColumns);
        Feed(c, s, Plus(s, [](size_t) { return 2; }));
        const std::string svg = cli::PlotComparison(c, "a.wav", "a.qsx");
        const size_t axis = svg.find("<g class=\"time-axis\"");
        ASSERT_NE(axis, std::string::npos);
        const std::string group = svg.substr(axis, svg.find("</g>", axis) - axis);
        EXPECT_NE(group.find(k.unit), std::string::npos) << group;
        std::vector<std::string> labels;
        for (size_t at = group.find("text-anchor=\"middle\">"); at != std::string::npos;
             at = group.find("text-anchor=\"middle\">", at + 1)) {
            const size_t from = at + std::strlen("text-anchor=\"middle\">");
            labels.push_back(group.substr(from, group.find('<', from) - from));
        }
        EXPECT_GE(labels.size(), 2u);
        std::vector<std::string> sorted = labels;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << ::testing::PrintToString(labels);
    }
}

TEST(SvgWriter, NumbersAndEscapes)
{
    const std::pair<double, const char*> numbers[] = {
        {0, "0"}, {-0.04, "0"}, {12, "12"}, {12.34, "12.3"}, {-3.96, "-4"}, {0.05, "0.1"}, {1e6 + 0.25, "1000000.3"},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(cli::SvgNumber(n.first), n.second) << n.first;

    const std::pair<std::string, std::string> texts[] = {
        {"a&b <c> \"d\"", "a&amp;b &lt;c&gt; &quot;d&quot;"},
        {"caf\xC3\xA9 \xE2\x86\x92", "caf\xC3\xA9 \xE2\x86\x92"},    // UTF-8 kept
        {"bad\xFFname", "bad\xEF\xBF\xBDname"},                      // a stray byte
        {"cut\xE2\x86", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},              // a cut sequence
        {"over\xC0\xAF", "over\xEF\xBF\xBD\xEF\xBF\xBD"},            // an overlong '/'
        {std::string("bell\x07tab\t\0", 10), "bell\xEF\xBF\xBDtab\t\xEF\xBF\xBD"}, // XML forbids U+0007 and NUL
    };
    for (const auto& t : texts)
        EXPECT_EQ(cli::XmlEscape(t.first), t.second) << t.first;

    cli::SvgPath p;
    p.MoveTo(1, 2).LineTo(3, 4).LineTo(5.56, 6).MoveTo(0, 0).LineTo(1, 1).Close();
    EXPECT_EQ(p.Data(), "M1 2L3 4 5.6 6M0 0L1 1Z");

    cli::SvgWriter w(10, 20);
    w.Open("g", {{"class", "a<b"}});
    w.Text(1, 2, "x & y");
    const std::string doc = w.Finish();
    EXPECT_NE(doc.find("<g class=\"a&lt;b\">"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<text x=\"1\" y=\"2\">x &amp; y</text>\n</g>\n</svg>\n"), std::string::npos) << doc;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Ten minutes of full-scale stereo noise with an error in every column, the heaviest
// picture there is, stays under 300 kB: its size follows the columns, not the length.
TEST(ComparePlot, TenMinutesOfStereoStaysSmall)
{
    const uint32_t rate = 8000;
    const uint64_t samples = uint64_t{rate} * 600 * 2;
    SoundComparer c(2, rate, samples, cli::kPlotColumns);
    const std::vector<int16_t> source = testing_support::Noise(1 << 16, 7, 30000);
    const std::vector<int16_t> decoded = Plus(source, [](size_t i) { return i % 3 == 0 ? -60 : 40; });
    for (uint64_t at = 0; at < samples; at += source.size())
        c.Add(source.data(), decoded.data(), static_cast<size_t>(std::min<uint64_t>(source.size(), samples - at)));
    c.Finish();
    const std::string svg = cli::PlotComparison(c, "ten minutes.wav", "ten minutes.qsx");
    EXPECT_LT(svg.size(), 300u * 1000) << svg.size();
    EXPECT_EQ(Count(svg, "<g class=\"channel\""), 2u);
    EXPECT_NE(svg.find(">600<"), std::string::npos) << "the time axis reaches ten minutes";
}

// More channels share the points: up to 12 channels of the heaviest sound stay under
// 300 kB too, and beyond that each channel adds at most a twelfth of it.
TEST(ComparePlot, ManyChannelsStaySmall)
{
    const uint32_t rate = 8000;
    const std::vector<int16_t> source = testing_support::Noise(1 << 16, 7, 30000);
    const std::vector<int16_t> decoded = Plus(source, [](size_t i) { return i % 3 == 0 ? -60 : 40; });
    for (uint16_t channels : {1, 3, 6, 8, 12, 24}) {
        // Ten seconds: each column already holds scores of frames, as long sounds' do.
        const uint64_t samples = uint64_t{rate} * 10 * channels;
        SoundComparer c(channels, rate, samples, cli::PlotColumnsFor(channels));
        for (uint64_t at = 0; at < samples; at += source.size())
            c.Add(source.data(), decoded.data(), static_cast<size_t>(std::min<uint64_t>(source.size(), samples - at)));
        c.Finish();
        const std::string svg = cli::PlotComparison(c, "many.wav", "many.qsx");
        EXPECT_EQ(Count(svg, "<g class=\"channel\""), channels);
        if (channels <= 12) {
            EXPECT_LT(svg.size(), 300u * 1000) << channels << " channels: " << svg.size();
        } else {
            EXPECT_LT(svg.size(), 300u * 1000 / 12 * channels) << channels << " channels: " << svg.size();
        }
    }
}

// The source's band and the decoded outline are one kind of envelope: a sound decoded
// exactly draws the very outline of its source. The segmental SNR's mean is said in
// the caption, not on the panel over the line; a mono spectrum's name keeps apart
// from its caption.
TEST(ComparePlot, EnvelopesAlikeAndLabelsOffTheLines)
{
    // Neighbouring columns that alternate between a loud and a quiet column.
    std::vector<int16_t> s(9000);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(((i / 10) % 2 ? 20000 : 2000) * (i % 2 ? 1 : -1));
    SoundComparer c(1, 8000, s.size(), cli::PlotColumnsFor(1));
    c.Add(s.data(), s.data(), s.size());
    c.Finish();
    const std::string svg = cli::PlotComparison(c, "a.wav", "a.qsx");
    auto pathOf = [&](const std::string& cls) {
        const size_t at = svg.find("class=\"" + cls + "\"");
        const size_t tag = svg.rfind("<path", at);
        const size_t d = svg.find(" d=\"", tag) + 4;
        return at == std::string::npos ? std::string() : svg.substr(d, svg.find('"', d) - d);
    };
    EXPECT_FALSE(pathOf("source").empty());
    EXPECT_EQ(pathOf("source"), pathOf("decoded"));
    EXPECT_NE(svg.find("segmental SNR (20 ms windows, silent ones left out); mean "), std::string::npos);
    EXPECT_EQ(svg.find(">mean "), std::string::npos) << "a label on the panel";
    EXPECT_NE(svg.find(">mono:</text>"), std::string::npos);
}

} // namespace
