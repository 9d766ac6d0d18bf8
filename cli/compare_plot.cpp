// The picture of a comparison, drawn with the SVG writer. Every panel is drawn from
// the per-column minimum and maximum, so the image's size follows the column count
// and the channel count, never the sound's length.
#include "compare_plot.h"

#include "svgwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace cli {

namespace {

constexpr double kLeft = 78;
constexpr double kWidth = kLeft + kPlotColumns + 22;
constexpr double kRowsTop = 96;
constexpr double kLabelHeight = 20;
constexpr double kWaveHeight = 140;
constexpr double kErrorHeight = 70;
constexpr double kSnrHeight = 60;
constexpr double kPanelGap = 10;
constexpr double kRowGap = 30;
constexpr double kRowHeight = kLabelHeight + kWaveHeight + kPanelGap + kErrorHeight + kPanelGap + kSnrHeight + kRowGap;
constexpr double kAxisHeight = 34;
constexpr double kFullScale = 32768.0;

const char* const kInk = "#212529";
const char* const kMuted = "#6c757d";
const char* const kGrid = "#e9ecef";
const char* const kFrame = "#ced4da";
const char* const kSourceColour = "#91b3d9";
const char* const kDecodedColour = "#d9480f";
const char* const kErrorColour = "#c92a2a";
const char* const kSnrColour = "#2b8a3e";

// value with the given decimals, then suffix.
std::string Fixed(double value, int decimals, const char* suffix)
{
    char text[64];
    snprintf(text, sizeof text, "%.*f%s", decimals, value, suffix);
    return text;
}

std::string Db(double db)
{
    if (std::isinf(db))
        return "inf dB";
    if (std::isnan(db))
        return "n/a";
    return Fixed(db, 1, " dB");
}

// 1, 2 or 5 times a power of ten, giving about eight steps over span.
double NiceStep(double span)
{
    if (!(span > 0))
        return 1;
    const double raw = span / 8;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power)
            return m * power;
    return 10 * power;
}

std::string SecondsLabel(double t, double step)
{
    const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
    char text[32];
    snprintf(text, sizeof text, "%.*f", decimals, t);
    return text;
}

class Plot {
public:
    Plot(const SoundComparer& c, const std::string& sourceName, const std::string& qsxName)
        : comparer(c),
          svg(kWidth, kRowsTop + kRowHeight * c.Channels() - kRowGap + kAxisHeight),
          columns(std::max<size_t>(c.Columns(), 1)),
          timeStep(NiceStep(c.DurationSeconds()))
    {
        errorScale = std::max(1, c.Overall().tally.peakError);
        SnrScale();
        svg.Open("g", {{"font-family", "DejaVu Sans, Helvetica, Arial, sans-serif"}});
        Heading(sourceName, qsxName);
        for (uint16_t ch = 0; ch < c.Channels(); ++ch)
            Row(ch, kRowsTop + kRowHeight * ch);
        TimeAxis(kRowsTop + kRowHeight * c.Channels() - kRowGap);
    }

    std::string Finish() { return svg.Finish(); }

private:
    std::string BarWidth() const { return SvgNumber(std::max(1.0, kPlotColumns / static_cast<double>(columns))); }
    double X(size_t column) const { return kLeft + (static_cast<double>(column) + 0.5) * kPlotColumns / columns; }
    double TimeX(double seconds) const
    {
        const double d = comparer.DurationSeconds();
        return kLeft + (d > 0 ? seconds / d : 0) * kPlotColumns;
    }

    void SnrScale()
    {
        double low = 0, high = 10;
        auto look = [&](const ChannelFigures& f) {
            for (float db : f.windowSnrDb)
                if (!std::isnan(db)) {
                    low = std::min(low, static_cast<double>(db));
                    high = std::max(high, static_cast<double>(db));
                }
        };
        for (uint16_t ch = 0; ch < comparer.Channels(); ++ch)
            look(comparer.Channel(ch));
        snrLow = std::floor(low / 10) * 10;
        // Room above the line for the panel's caption.
        snrHigh = std::ceil((high + 12) / 10) * 10;
    }

    void Heading(const std::string& sourceName, const std::string& qsxName)
    {
        const ChannelFigures& all = comparer.Overall();
        svg.Element("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "#ffffff"}});
        svg.Text(kLeft, 28, sourceName + "  \xE2\x86\x92  " + qsxName,
                 {{"font-size", "16"}, {"font-weight", "bold"}, {"fill", kInk}});
        std::string headline = "SNR " + all.tally.SnrText() + " \xC2\xB7 segmental SNR " + Db(all.segmentalSnrDb) +
                               " \xC2\xB7 peak error " + std::to_string(all.tally.peakError);
        if (all.tally.peakError > 0)
            headline += " at " + Fixed(static_cast<double>(comparer.PeakFrame()) / comparer.Rate(), 3, " s") +
                        (comparer.Channels() > 1 ? ", channel " + std::to_string(comparer.PeakChannel() + 1) : "");
        headline += " \xC2\xB7 errors over 1% / 0.1% of full scale: " + Fixed(100 * comparer.ShareAbovePercent(), 2, "%") +
                    " / " + Fixed(100 * comparer.ShareAbovePermille(), 2, "%");
        svg.Text(kLeft, 50, headline, {{"font-size", "13"}, {"fill", kInk}});
        const std::string layout = std::to_string(comparer.Channels()) +
                                   (comparer.Channels() == 1 ? " channel, " : " channels, ") +
                                   std::to_string(comparer.Rate()) + " Hz, " +
                                   Fixed(comparer.DurationSeconds(), 3, " s");
        svg.Text(kLeft, 70, layout, {{"font-size", "12"}, {"fill", kMuted}});
        Legend(kLeft + kPlotColumns, 70);
    }

    void Legend(double right, double y)
    {
        struct Key {
            const char* name;
            const char* colour;
        };
        const Key keys[] = {{"source", kSourceColour}, {"decoded", kDecodedColour}, {"error", kErrorColour},
                            {"segmental SNR", kSnrColour}};
        double x = right;
        svg.Open("g", {{"class", "legend"}, {"font-size", "12"}, {"fill", kInk}});
        for (size_t i = std::size(keys); i-- > 0;) {
            const double width = 7.0 * static_cast<double>(std::char_traits<char>::length(keys[i].name)) + 20;
            x -= width + 14;
            svg.Element("rect", {{"x", SvgNumber(x)}, {"y", SvgNumber(y - 9)}, {"width", "14"}, {"height", "10"},
                                 {"fill", keys[i].colour}});
            svg.Text(x + 19, y, keys[i].name);
        }
        svg.Close();
    }

    // A framed panel with its grid lines at the time ticks.
    void Panel(double top, double height, const std::string& caption)
    {
        svg.Element("rect", {{"x", SvgNumber(kLeft)}, {"y", SvgNumber(top)}, {"width", SvgNumber(kPlotColumns)},
                             {"height", SvgNumber(height)}, {"fill", "#fcfcfd"}, {"stroke", kFrame}});
        SvgPath grid;
        for (int i = 1; i * timeStep < comparer.DurationSeconds() - timeStep * 0.01; ++i)
            grid.MoveTo(TimeX(i * timeStep), top).LineTo(TimeX(i * timeStep), top + height);
        svg.Path(grid, {{"stroke", kGrid}, {"fill", "none"}});
        svg.Text(kLeft + 6, top + 13, caption, {{"font-size", "11"}, {"fill", kMuted}});
    }

    void ScaleLabel(double y, const std::string& text)
    {
        svg.Text(kLeft - 6, y + 4, text, {{"font-size", "10"}, {"fill", kMuted}, {"text-anchor", "end"}});
    }

    void MidLine(double y)
    {
        SvgPath line;
        line.MoveTo(kLeft, y).LineTo(kLeft + kPlotColumns, y);
        svg.Path(line, {{"stroke", kFrame}, {"fill", "none"}});
    }

    // A vertical bar per column from its minimum to its maximum, scaled so that scale
    // maps to half the panel's height; drawn as wide as a column, the bars join into
    // the band an audio editor shows.
    SvgPath Bars(const std::vector<ValueRange>& ranges, double mid, double half, double scale) const
    {
        SvgPath bars;
        auto y = [&](int32_t v) { return mid - v / scale * half; };
        // At least a pixel tall, so a column of one value still shows.
        for (size_t c = 0; c < ranges.size(); ++c) {
            const double top = y(ranges[c].max);
            const double bottom = std::max(y(ranges[c].min), top + 1);
            bars.MoveTo(X(c), top).LineTo(X(c), bottom);
        }
        return bars;
    }

    // The upper and the lower edge of the band, as two open lines.
    SvgPath Edges(const std::vector<ValueRange>& ranges, double mid, double half, double scale) const
    {
        SvgPath edges;
        auto y = [&](int32_t v) { return mid - v / scale * half; };
        for (int pass = 0; pass < 2; ++pass)
            for (size_t c = 0; c < ranges.size(); ++c) {
                const double v = y(pass == 0 ? ranges[c].max : ranges[c].min);
                c == 0 ? edges.MoveTo(X(c), v) : edges.LineTo(X(c), v);
            }
        return edges;
    }

    // The mean of the loud windows that overlap each column; a gap where all are silent.
    SvgPath SnrLine(const ChannelFigures& f, double top, double height) const
    {
        SvgPath line;
        const uint64_t frames = comparer.Frames();
        const uint64_t perWindow = comparer.WindowFrames();
        auto y = [&](double db) { return top + height - (db - snrLow) / (snrHigh - snrLow) * height; };
        bool drawing = false;
        for (size_t c = 0; c < comparer.Columns(); ++c) {
            const uint64_t first = (c * frames + columns - 1) / columns;
            const uint64_t last = std::max(first, ((c + 1) * frames + columns - 1) / columns - 1);
            double sum = 0;
            size_t n = 0;
            for (uint64_t w = first / perWindow; w <= last / perWindow && w < f.windowSnrDb.size(); ++w)
                if (!std::isnan(f.windowSnrDb[w])) {
                    sum += f.windowSnrDb[w];
                    ++n;
                }
            if (n == 0) {
                drawing = false;
                continue;
            }
            const double v = y(sum / static_cast<double>(n));
            drawing ? line.LineTo(X(c), v) : line.MoveTo(X(c), v);
            drawing = true;
        }
        return line;
    }

    void Row(uint16_t ch, double top)
    {
        const ChannelFigures& f = comparer.Channel(ch);
        const uint16_t count = comparer.Channels();
        std::string name = count == 1 ? "mono" : "channel " + std::to_string(ch + 1);
        if (count == 2)
            name += ch == 0 ? " (left)" : " (right)";
        svg.Open("g", {{"class", "channel"}, {"data-channel", std::to_string(ch + 1)}});
        svg.Text(kLeft, top + 14,
                 name + ":  SNR " + f.tally.SnrText() + ",  segmental SNR " + Db(f.segmentalSnrDb) +
                     ",  peak error " + std::to_string(f.tally.peakError),
                 {{"font-size", "13"}, {"font-weight", "bold"}, {"fill", kInk}});

        const double waveTop = top + kLabelHeight;
        const double waveMid = waveTop + kWaveHeight / 2;
        Panel(waveTop, kWaveHeight, "waveform: source and decoded");
        MidLine(waveMid);
        ScaleLabel(waveTop, "+1");
        ScaleLabel(waveMid, "0");
        ScaleLabel(waveTop + kWaveHeight, "\xE2\x88\x92" "1");
        svg.Path(Bars(f.source, waveMid, kWaveHeight / 2, kFullScale),
                 {{"class", "source"}, {"fill", "none"}, {"stroke", kSourceColour}, {"stroke-width", BarWidth()}});
        svg.Path(Edges(f.decoded, waveMid, kWaveHeight / 2, kFullScale),
                 {{"class", "decoded"}, {"fill", "none"}, {"stroke", kDecodedColour}, {"stroke-width", "0.7"},
                  {"stroke-opacity", "0.8"}, {"stroke-linejoin", "round"}});

        const double errorTop = waveTop + kWaveHeight + kPanelGap;
        const double errorMid = errorTop + kErrorHeight / 2;
        Panel(errorTop, kErrorHeight, "error: decoded \xE2\x88\x92 source (own scale, in sample units)");
        MidLine(errorMid);
        ScaleLabel(errorTop, "+" + std::to_string(errorScale));
        ScaleLabel(errorMid, "0");
        ScaleLabel(errorTop + kErrorHeight, "\xE2\x88\x92" + std::to_string(errorScale));
        svg.Path(Bars(f.error, errorMid, kErrorHeight / 2, errorScale),
                 {{"class", "error"}, {"fill", "none"}, {"stroke", kErrorColour}, {"stroke-width", BarWidth()}});

        const double snrTop = errorTop + kErrorHeight + kPanelGap;
        Panel(snrTop, kSnrHeight, "segmental SNR (20 ms windows, silent ones left out)");
        ScaleLabel(snrTop, Fixed(snrHigh, 0, " dB"));
        ScaleLabel(snrTop + kSnrHeight, Fixed(snrLow, 0, " dB"));
        if (!std::isnan(f.segmentalSnrDb)) {
            const double y = snrTop + kSnrHeight - (f.segmentalSnrDb - snrLow) / (snrHigh - snrLow) * kSnrHeight;
            SvgPath mean;
            mean.MoveTo(kLeft, y).LineTo(kLeft + kPlotColumns, y);
            svg.Path(mean, {{"class", "mean"}, {"stroke", kSnrColour}, {"stroke-dasharray", "4 3"}, {"fill", "none"},
                            {"stroke-opacity", "0.6"}});
            svg.Text(kLeft + kPlotColumns - 4, y - 3, "mean " + Db(f.segmentalSnrDb),
                     {{"font-size", "10"}, {"fill", kSnrColour}, {"text-anchor", "end"}});
        }
        svg.Path(SnrLine(f, snrTop, kSnrHeight), {{"class", "snr"}, {"fill", "none"}, {"stroke", kSnrColour},
                                                  {"stroke-width", "1.3"}, {"stroke-linejoin", "round"}});
        svg.Close();
    }

    void TimeAxis(double top)
    {
        svg.Open("g", {{"class", "time-axis"}, {"font-size", "11"}, {"fill", kInk}});
        SvgPath ticks;
        const double d = comparer.DurationSeconds();
        for (int i = 0; i * timeStep <= d + timeStep * 0.01; ++i) {
            const double t = i * timeStep;
            ticks.MoveTo(TimeX(t), top).LineTo(TimeX(t), top + 5);
            svg.Text(TimeX(t), top + 17, SecondsLabel(t, timeStep), {{"text-anchor", "middle"}});
        }
        svg.Path(ticks, {{"stroke", kInk}, {"fill", "none"}});
        svg.Text(kLeft + kPlotColumns, top + 30, "time (s)", {{"text-anchor", "end"}, {"fill", kMuted}});
        svg.Close();
    }

    const SoundComparer& comparer;
    SvgWriter svg;
    const size_t columns;
    const double timeStep;
    int32_t errorScale = 1;
    double snrLow = 0;
    double snrHigh = 10;
};

} // namespace

std::string PlotComparison(const SoundComparer& comparer, const std::string& sourceName, const std::string& qsxName)
{
    return Plot(comparer, sourceName, qsxName).Finish();
}

} // namespace cli
