// The picture of a comparison, drawn with the SVG writer. The panels over time are
// drawn from per-column figures and the spectra from at most a point per pixel, so the
// image's size follows the column count and the channel count, never the sound's
// length. Every label is drawn after the data, on a backing of its own.
#include "compare_plot.h"

#include "svgwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>

namespace cli {

namespace {

// Sizes are in SVG user units, y growing downwards. The left margin holds the scale labels, which
// ScaleLabel right-aligns 6 units short of the panels.
constexpr double kLeft = 78;
constexpr double kWidth = kLeft + kPlotColumns + 22;
constexpr double kRowsTop = 96;
constexpr double kLabelHeight = 20;
constexpr double kWaveHeight = 140;
constexpr double kErrorHeight = 100;
constexpr double kSnrHeight = 60;
constexpr double kPanelGap = 10;
constexpr double kCaptionStrip = 16; // the top of a panel, where its caption is
constexpr double kRowGap = 30;
// The sum of what Row stacks for one channel: 20 + 140 + 10 + 100 + 10 + 60 + 30 = 370. A panel
// added to or resized in Row must change here too, since Height and the position of the next row
// both follow from it.
constexpr double kRowHeight = kLabelHeight + kWaveHeight + kPanelGap + kErrorHeight + kPanelGap + kSnrHeight + kRowGap;
constexpr double kAxisHeight = 34;
constexpr double kSpectraHeading = 40;
constexpr double kSpectrumHeight = 150;
// The 46 below a spectrum's panel take the frequency labels at 17, the axis title at 31 and the
// space before the next channel: 20 + 150 + 46 = 216 in all.
constexpr double kSpectrumRow = kLabelHeight + kSpectrumHeight + 46;
constexpr double kShortNoteHeight = 30;

const char* const kInk = "#212529";
const char* const kMuted = "#6c757d";
const char* const kGrid = "#e9ecef";
const char* const kFrame = "#ced4da";
const char* const kSourceColour = "#91b3d9";
const char* const kDecodedColour = "#d9480f";
const char* const kErrorColour = "#c92a2a";
const char* const kErrorBandColour = "#f3b7b7";
const char* const kBacking = "#ffffff";
const char* const kSnrColour = "#2b8a3e";

// value with the given decimals, then suffix.
std::string Fixed(double value, int decimals, const char* suffix)
{
    // snprintf cuts a result that does not fit the buffer and still ends it with a zero.
    char text[64];
    snprintf(text, sizeof text, "%.*f%s", decimals, value, suffix);
    return text;
}

// 1, 2 or 5 times a power of ten, giving about eight steps over span.
double NiceStep(double span)
{
    // Written as a negation so that a NaN span gets the step of 1 too, as does an empty or
    // negative one. The logarithm below needs a positive value.
    if (!(span > 0))
        return 1;
    // The raw step is rounded up to the next 1, 2 or 5, so the span holds no more than about eight
    // steps. A span of 3.7 gives raw 0.4625 and power 0.1; 0.1 and 0.2 are too small, so the step
    // is 0.5.
    const double raw = span / 8;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power)
            return m * power;
    // Reached when raw lies between 5 and 10 times the power: a span of 60 gives raw 7.5 and a
    // step of 10.
    return 10 * power;
}

// The decimals that tell apart the ticks of a NiceStep step (in the unit shown).
int StepDecimals(double step)
{
    // A step of 0.05 gives 1.30, rounded up to 2 decimals; a step of 10 gives -1, held to 0.
    // Taking off 1e-9 keeps a logarithm that lands a hair above a whole number, as it might for
    // 0.01, from adding a decimal.
    return std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

// A frequency tick: "20", "500", "1k", "2.5k", "20k".
std::string HzLabel(double hz)
{
    char text[32];
    if (hz >= 1000)
        snprintf(text, sizeof text, "%gk", hz / 1000);
    else
        snprintf(text, sizeof text, "%g", hz);
    return text;
}

// About how wide text is drawn at a font size: DejaVu Sans and its stand-ins average
// under 0.6 em a character.
double TextWidth(const std::string& text, double size)
{
    // Counts characters of UTF-8, not bytes: a byte of the form 10xxxxxx continues a character and
    // is passed over, so a two-byte middle dot counts once.
    size_t characters = 0;
    for (char c : text)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return 0.6 * size * static_cast<double>(characters);
}

// A level in dBFS held to the scale's floor (silence, -infinity, sits on it).
double Floored(double db, double floor)
{
    // NaN is tested by name because every comparison with it is false, and it would otherwise pass
    // through into a coordinate. There is no upper limit here; a caller that needs one sets it, as
    // LevelY does.
    return std::isnan(db) || db < floor ? floor : db;
}

// The constructor draws the whole image and Finish hands over the text. Elements drawn later cover
// earlier ones, so the order of the calls is the order of the layers. The scales are members
// shared by all channels, which makes the rows comparable by eye, and they must be set before
// anything asks SnrY, LevelY or SpectrumY for a position.
class Plot {
public:
    // The step is chosen in the unit shown and then turned into seconds: 0.05 s is 50 ms, whose
    // raw step of 6.25 becomes 10 ms, stored as 0.01. An empty sound still gets one column, so
    // that BarWidth and X never divide by zero.
    Plot(const SoundComparer& c, const std::string& sourceName, const std::string& qsxName)
        : comparer(c),
          svg(kWidth, Height(c)),
          columns(std::max<size_t>(c.Columns(), 1)),
          inMs(c.DurationSeconds() < 0.1),
          timeStep(NiceStep(c.DurationSeconds() * (inMs ? 1000 : 1)) / (inMs ? 1000 : 1))
    {
        svg.Open("g", {{"font-family", "DejaVu Sans, Helvetica, Arial, sans-serif"}});
        Heading(sourceName, qsxName);
        // Without frames the image is the heading alone. Height makes the same test and returns
        // just the heading's height.
        if (c.Frames() == 0)
            return;
        SnrScale();
        LevelScale();
        for (uint16_t ch = 0; ch < c.Channels(); ++ch)
            Row(ch, kRowsTop + kRowHeight * ch);
        // The last row's trailing gap is taken back, so the time axis touches the bottom of the
        // last SNR panel.
        const double axisTop = kRowsTop + kRowHeight * c.Channels() - kRowGap;
        TimeAxis(axisTop);
        Spectra(axisTop + kAxisHeight);
    }

    std::string Finish() { return svg.Finish(); }

private:
    // Must add up exactly what the constructor and Spectra draw, because the writer gets its
    // height before anything is drawn. With spectra, mono comes to 96 + 370 - 30 + 34 + 40 + 216 =
    // 726. Static, as it runs while the members are still being initialised.
    static double Height(const SoundComparer& c)
    {
        if (c.Frames() == 0)
            return kRowsTop;
        const double spectra =
            kSpectraHeading + (c.Spectra().WindowFrames() ? kSpectrumRow * c.Channels() : kShortNoteHeight);
        return kRowsTop + kRowHeight * c.Channels() - kRowGap + kAxisHeight + spectra;
    }

    // A short sound may have fewer columns than the panel has pixels; the bars then widen to fill
    // the space between column centres.
    std::string BarWidth() const { return SvgNumber(std::max(1.0, kPlotColumns / static_cast<double>(columns))); }
    // The centre of a column: the half keeps the first and last points half a column inside the
    // frame.
    double X(size_t column) const { return kLeft + (static_cast<double>(column) + 0.5) * kPlotColumns / columns; }
    double TimeX(double seconds) const
    {
        const double d = comparer.DurationSeconds();
        return kLeft + (d > 0 ? seconds / d : 0) * kPlotColumns;
    }
    std::string TimeLabel(double t) const
    {
        // The decimals come from the step and not from the value, so the ticks of one axis match:
        // a step of 0.5 gives 0.0, 0.5, 1.0.
        const double unit = inMs ? 1000 : 1;
        return Fixed(t * unit, StepDecimals(timeStep * unit), "");
    }

    // Text on a backing that hides what is under it; drawn after the data.
    void Label(double x, double y, const std::string& text, double size, const char* colour, bool alignEnd = false)
    {
        // The backing is written first because SVG paints in document order. Its width rests on
        // TextWidth's estimate, with 3 units to spare at each side; y is the text's baseline, and
        // the 4 extra units of height reach below it for descenders. With alignEnd, x is the right
        // edge.
        const double width = TextWidth(text, size);
        const double left = alignEnd ? x - width : x;
        svg.Element("rect", {{"x", SvgNumber(left - 3)}, {"y", SvgNumber(y - size)}, {"width", SvgNumber(width + 6)},
                             {"height", SvgNumber(size + 4)}, {"fill", kBacking}, {"fill-opacity", "0.85"},
                             {"rx", "2"}});
        SvgAttributes a = {{"font-size", SvgNumber(size)}, {"fill", colour}};
        if (alignEnd)
            a.emplace_back("text-anchor", "end");
        svg.Text(x, y, text, a);
    }

    void SnrScale()
    {
        // Starting from 0 and 10 keeps that range on the scale whatever the windows hold. Windows
        // of -3 to 47 dB give a scale from -10 to 50.
        double low = 0, high = 10;
        auto look = [&](const ChannelFigures& f) {
            // A NaN marks a window without a figure, which SnrLine leaves out as well.
            for (float db : f.windowSnrDb)
                if (!std::isnan(db)) {
                    low = std::min(low, static_cast<double>(db));
                    high = std::max(high, static_cast<double>(db));
                }
        };
        for (uint16_t ch = 0; ch < comparer.Channels(); ++ch)
            look(comparer.Channel(ch));
        snrLow = std::floor(low / 10) * 10;
        // At least 10 dB is kept between the ends, since SnrY divides by their difference.
        snrHigh = std::max(snrLow + 10, std::ceil(high / 10) * 10);
    }

    // The error level panel runs from 0 dBFS down to 10 dB below the quietest error
    // column, within -140 and -40 dBFS.
    void LevelScale()
    {
        // Columns without error have no finite level and are passed over. If quietest is still 0
        // at the end, nothing set it and the floor is -100. Otherwise it is rounded down to a ten
        // before the 10 dB are added: -87.3 gives -90, then -100, while -12 gives -30, held to
        // -40. The floor is thus always negative, as LevelY's division needs.
        double quietest = 0;
        for (uint16_t ch = 0; ch < comparer.Channels(); ++ch)
            for (const ColumnLevel& l : comparer.Channel(ch).level)
                if (l.count && std::isfinite(l.ErrorRmsDbfs()))
                    quietest = std::min(quietest, l.ErrorRmsDbfs());
        levelLow = quietest == 0 ? -100 : std::clamp(std::floor(quietest / 10) * 10 - 10, -140.0, -40.0);
    }

    void Heading(const std::string& sourceName, const std::string& qsxName)
    {
        const ChannelFigures& all = comparer.Overall();
        const double duration = comparer.DurationSeconds();
        // The white ground comes first so that it lies beneath everything else.
        svg.Element("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "#ffffff"}});
        svg.Text(kLeft, 28, sourceName + "  \xE2\x86\x92  " + qsxName,
                 {{"font-size", "16"}, {"font-weight", "bold"}, {"fill", kInk}});
        std::string headline;
        if (comparer.Frames() == 0) {
            headline = "0 samples, nothing to compare";
        } else {
            headline = "SNR " + all.tally.SnrText() + " \xC2\xB7 segmental SNR " +
                       DecibelText(all.segmentalSnrDb, "dB") + " \xC2\xB7 error RMS " +
                       DecibelText(all.tally.ErrorRmsDbfs(), "dBFS") + " \xC2\xB7 peak error " +
                       std::to_string(all.tally.peakError);
            // A place for the peak is given just when there is an error. Channels count from 0 in
            // the code and from 1 in the text.
            if (all.tally.peakError > 0)
                headline += " (" + DecibelText(all.tally.PeakErrorDbfs(), "dBFS") + ") at " +
                            TimeText(static_cast<double>(comparer.PeakFrame()) / comparer.Rate(), duration) +
                            (comparer.Channels() > 1 ? ", channel " + std::to_string(comparer.PeakChannel() + 1) : "");
            headline += " \xC2\xB7 DC offset " + OffsetText(all.tally.DcOffset());
        }
        svg.Text(kLeft, 50, headline, {{"font-size", "13"}, {"fill", kInk}});
        const std::string layout = std::to_string(comparer.Channels()) +
                                   (comparer.Channels() == 1 ? " channel, " : " channels, ") +
                                   std::to_string(comparer.Rate()) + " Hz, " + TimeText(duration, duration) +
                                   " (" + std::to_string(comparer.Frames()) +
                                   (comparer.Frames() == 1 ? " frame)" : " frames)");
        svg.Text(kLeft, 70, layout, {{"font-size", "12"}, {"fill", kMuted}});
        if (comparer.Frames() > 0)
            Legend(kLeft + kPlotColumns, 70);
    }

    void Legend(double right, double y)
    {
        // Filled from the right edge leftwards, starting with the last key, so the names read in
        // the order of the array. A width is 7 units a character plus 20 for the swatch and its
        // gap, so "source" takes 62. The names are plain ASCII, which lets their length in bytes
        // stand for characters.
        struct Key {
            const char* name;
            const char* colour;
        };
        const Key keys[] = {{"source", kSourceColour}, {"decoded", kDecodedColour}, {"error", kErrorColour},
                            {"error peak", kErrorBandColour}, {"segmental SNR", kSnrColour}};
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

    // A framed panel with its grid lines at the time ticks; its caption comes last.
    void Panel(double top, double height)
    {
        // Called before the panel's data, as the filled rectangle would cover anything drawn
        // earlier.
        svg.Element("rect", {{"x", SvgNumber(kLeft)}, {"y", SvgNumber(top)}, {"width", SvgNumber(kPlotColumns)},
                             {"height", SvgNumber(height)}, {"fill", "#fcfcfd"}, {"stroke", kFrame}});
        SvgPath grid;
        // Starts at 1 and stops a hundredth of a step before the end, so no grid line falls on the
        // frame: 4 s in steps of 0.5 gets lines from 0.5 to 3.5. Multiplying by i avoids the error
        // that repeated adding would build up.
        for (int i = 1; i * timeStep < comparer.DurationSeconds() - timeStep * 0.01; ++i)
            grid.MoveTo(TimeX(i * timeStep), top).LineTo(TimeX(i * timeStep), top + height);
        svg.Path(grid, {{"stroke", kGrid}, {"fill", "none"}});
    }

    void Caption(double top, const std::string& caption) { Label(kLeft + 6, top + 13, caption, 11, kMuted); }

    void ScaleLabel(double y, const std::string& text)
    {
        // The baseline is moved down 4 so that the digits sit roughly centred on the height they
        // name.
        svg.Text(kLeft - 6, y + 4, text, {{"font-size", "10"}, {"fill", kMuted}, {"text-anchor", "end"}});
    }

    void HorizontalLine(double y, const char* colour)
    {
        SvgPath line;
        line.MoveTo(kLeft, y).LineTo(kLeft + kPlotColumns, y);
        svg.Path(line, {{"stroke", colour}, {"fill", "none"}});
    }

    // The band an audio editor shows, scaled so that scale maps to half the panel's
    // height: the columns' largest values left to right, then their smallest back, as
    // one closed outline. The source's is filled and the decoded sound's stroked, the
    // same outline for both, so where they agree the decoded edge lies on the band's
    // and neither sticks out of the other between columns.
    SvgPath Envelope(const std::vector<ValueRange>& ranges, double mid, double half, double scale) const
    {
        SvgPath outline;
        // SVG's y grows downwards, hence the subtraction: a value equal to scale lands half above
        // mid, its negative half below.
        auto y = [&](int32_t v) { return mid - v / scale * half; };
        bool first = true;
        // An empty column adds no point, so the outline runs straight across it, unlike LevelLine,
        // which leaves a gap.
        for (size_t c = 0; c < ranges.size(); ++c)
            if (!ranges[c].empty) {
                first ? outline.MoveTo(X(c), y(ranges[c].max)) : outline.LineTo(X(c), y(ranges[c].max));
                first = false;
            }
        // The way back goes from the right, so the outline does not cross itself between the two
        // passes. The index is tested before it is lowered, which keeps the unsigned counter from
        // running below zero in the body.
        for (size_t c = ranges.size(); c-- > 0;)
            if (!ranges[c].empty)
                outline.LineTo(X(c), y(ranges[c].min));
        // With every column empty the path has no starting point, and there is nothing to close.
        if (!first)
            outline.Close();
        return outline;
    }

    // The mean of the loud windows that overlap each column; a gap where all are silent.
    SvgPath SnrLine(const ChannelFigures& f, double top, double height) const
    {
        SvgPath line;
        const uint64_t frames = comparer.Frames();
        const uint64_t perWindow = comparer.WindowFrames();
        auto y = [&](double db) { return SnrY(db, top, height); };
        bool drawing = false;
        for (size_t c = 0; c < comparer.Columns(); ++c) {
            // The column's first and last frame, with both bounds rounded up so that columns
            // neither overlap nor leave a frame out. Ten frames in four columns give 0-2, 3-4, 5-7
            // and 8-9. The subtraction cannot wrap, as there is at least one frame here; the max
            // covers a column that holds no frame of its own.
            const uint64_t first = (c * frames + columns - 1) / columns;
            const uint64_t last = std::max(first, ((c + 1) * frames + columns - 1) / columns - 1);
            double sum = 0;
            size_t n = 0;
            // Frames become window numbers by whole division: with windows of 4 frames, a column
            // of frames 3-4 averages windows 0 and 1. The size check stops at the last figure
            // there is, should the sound's end lie past it.
            for (uint64_t w = first / perWindow; w <= last / perWindow && w < f.windowSnrDb.size(); ++w)
                if (!std::isnan(f.windowSnrDb[w])) {
                    sum += f.windowSnrDb[w];
                    ++n;
                }
            // Ending the stroke here makes the next column with a figure begin a new piece instead
            // of bridging the silence.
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

    // A line through one level of each column, with a gap at an empty column.
    SvgPath LevelLine(const std::vector<ColumnLevel>& levels, double (ColumnLevel::*level)() const, double top,
                      double height) const
    {
        SvgPath line;
        bool drawing = false;
        for (size_t c = 0; c < levels.size(); ++c) {
            if (!levels[c].count) {
                drawing = false;
                continue;
            }
            // The level is read through a pointer to a member, so one routine serves both the
            // source and the error line. A silent column that has samples still gets a point, on
            // the panel's floor; the gap is for a column with a count of 0.
            const double v = LevelY((levels[c].*level)(), top, height);
            drawing ? line.LineTo(X(c), v) : line.MoveTo(X(c), v);
            drawing = true;
        }
        return line;
    }

    // A bar per column from the error's RMS up to its peak (at least a pixel).
    SvgPath PeakBars(const std::vector<ColumnLevel>& levels, double top, double height) const
    {
        SvgPath bars;
        for (size_t c = 0; c < levels.size(); ++c)
            if (levels[c].count) {
                // A smaller y is higher, so the min picks the peak unless it is less than a unit
                // above the RMS. Where both sit on the floor, the bar is still one unit tall.
                const double rms = LevelY(levels[c].ErrorRmsDbfs(), top, height);
                bars.MoveTo(X(c), std::min(LevelY(levels[c].ErrorPeakDbfs(), top, height), rms - 1)).LineTo(X(c), rms);
            }
        return bars;
    }

    // The scale's top sits below the caption's strip, so the caption hides no window.
    double SnrY(double db, double top, double height) const
    {
        // snrHigh lands just below the strip and snrLow on the panel's bottom. In a panel of 60
        // with a scale of 0 to 50 dB, 25 dB falls at 16 + 0.5 * 44 = 38 below the top. A column's
        // mean stays inside, because SnrScale has looked at the same windows.
        return top + kCaptionStrip + (snrHigh - db) / (snrHigh - snrLow) * (height - kCaptionStrip);
    }

    // 0 dBFS sits below the caption's strip, so the caption hides no level.
    double LevelY(double db, double top, double height) const
    {
        // Both figures are negative or zero, so the quotient runs from 0 at the top to 1 at the
        // floor; a level above 0 dBFS is held to the top. With a floor of -100 in a panel of 100,
        // -50 falls at 16 + 0.5 * 84 = 58.
        return top + kCaptionStrip + std::min(Floored(db, levelLow), 0.0) / levelLow * (height - kCaptionStrip);
    }

    static std::string RowName(uint16_t ch, uint16_t count)
    {
        std::string name = count == 1 ? "mono" : "channel " + std::to_string(ch + 1);
        if (count == 2)
            name += ch == 0 ? " (left)" : " (right)";
        return name;
    }

    // Each of the three panels is built in the same order: frame and grid, scale, data, then
    // caption, so that the caption's backing lies over the data. The heights used must add up to
    // kRowHeight.
    void Row(uint16_t ch, double top)
    {
        const ChannelFigures& f = comparer.Channel(ch);
        svg.Open("g", {{"class", "channel"}, {"data-channel", std::to_string(ch + 1)}});
        svg.Text(kLeft, top + 14,
                 RowName(ch, comparer.Channels()) + ":  SNR " + f.tally.SnrText() + ",  segmental SNR " +
                     DecibelText(f.segmentalSnrDb, "dB") + ",  error RMS " +
                     DecibelText(f.tally.ErrorRmsDbfs(), "dBFS") + ",  peak error " +
                     std::to_string(f.tally.peakError) + ",  DC offset " + OffsetText(f.tally.DcOffset()),
                 {{"font-size", "13"}, {"font-weight", "bold"}, {"fill", kInk}});

        const double waveTop = top + kLabelHeight;
        const double waveMid = waveTop + kWaveHeight / 2;
        Panel(waveTop, kWaveHeight);
        HorizontalLine(waveMid, kFrame);
        ScaleLabel(waveTop, "+1");
        ScaleLabel(waveMid, "0");
        // The literal is split because a hexadecimal escape takes in as many hex digits as follow
        // it: joined, the 1 would become part of the last byte of the minus sign.
        ScaleLabel(waveTop + kWaveHeight, "\xE2\x88\x92" "1");
        // The outline's stroke keeps a column of one value a pixel tall.
        svg.Path(Envelope(f.source, waveMid, kWaveHeight / 2, kFullScale),
                 {{"class", "source"}, {"fill", kSourceColour}, {"stroke", kSourceColour}, {"stroke-width", "1"},
                  {"stroke-linejoin", "round"}});
        // Drawn after the source and left unfilled, so the source's band shows through the decoded
        // outline.
        svg.Path(Envelope(f.decoded, waveMid, kWaveHeight / 2, kFullScale),
                 {{"class", "decoded"}, {"fill", "none"}, {"stroke", kDecodedColour}, {"stroke-width", "0.7"},
                  {"stroke-opacity", "0.8"}, {"stroke-linejoin", "round"}});
        Caption(waveTop, "waveform: source and decoded");

        const double errorTop = waveTop + kWaveHeight + kPanelGap;
        Panel(errorTop, kErrorHeight);
        // Stops short of levelLow, where the frame already draws a line.
        for (double db = -20; db > levelLow; db -= 20)
            HorizontalLine(LevelY(db, errorTop, kErrorHeight), kGrid);
        // A label every 20 dB where they are 16 pixels apart, else every 40 dB.
        const double labelStep = (kErrorHeight - kCaptionStrip) * 20 / -levelLow >= 16 ? 20 : 40;
        // With a floor of -100, labels 20 dB apart are 84 * 20 / 100 = 16.8 units apart and all
        // are kept; with -110 they would be 15.3, so the step becomes 40.
        for (double db = 0; db >= levelLow; db -= labelStep)
            ScaleLabel(LevelY(db, errorTop, kErrorHeight), db == 0 ? "0 dBFS" : Fixed(db, 0, ""));
        // The widest marks go first: the bars lie beneath the source's line, and the error's RMS
        // line comes on top of both.
        svg.Path(PeakBars(f.level, errorTop, kErrorHeight),
                 {{"class", "error-peak"}, {"fill", "none"}, {"stroke", kErrorBandColour},
                  {"stroke-width", BarWidth()}});
        svg.Path(LevelLine(f.level, &ColumnLevel::SourceDbfs, errorTop, kErrorHeight),
                 {{"class", "source-level"}, {"fill", "none"}, {"stroke", kSourceColour}, {"stroke-width", "1"},
                  {"stroke-linejoin", "round"}});
        svg.Path(LevelLine(f.level, &ColumnLevel::ErrorRmsDbfs, errorTop, kErrorHeight),
                 {{"class", "error"}, {"fill", "none"}, {"stroke", kErrorColour}, {"stroke-width", "1.2"},
                  {"stroke-linejoin", "round"}});
        Caption(errorTop, "level in dBFS: error RMS (red) and peak (light band) against the source (blue)");

        const double snrTop = errorTop + kErrorHeight + kPanelGap;
        Panel(snrTop, kSnrHeight);
        ScaleLabel(snrTop + kCaptionStrip, Fixed(snrHigh, 0, " dB"));
        ScaleLabel(snrTop + kSnrHeight, Fixed(snrLow, 0, " dB"));
        double meanY = 0;
        // Without a mean there is neither a dashed line nor a figure in the caption, which makes
        // the same test.
        if (!std::isnan(f.segmentalSnrDb)) {
            meanY = SnrY(f.segmentalSnrDb, snrTop, kSnrHeight);
            SvgPath mean;
            mean.MoveTo(kLeft, meanY).LineTo(kLeft + kPlotColumns, meanY);
            svg.Path(mean, {{"class", "mean"}, {"stroke", kSnrColour}, {"stroke-dasharray", "4 3"}, {"fill", "none"},
                            {"stroke-opacity", "0.6"}});
        }
        svg.Path(SnrLine(f, snrTop, kSnrHeight), {{"class", "snr"}, {"fill", "none"}, {"stroke", kSnrColour},
                                                  {"stroke-width", "1.3"}, {"stroke-linejoin", "round"}});
        // The mean's figure goes in the caption: a label on the panel would hide the line
        // where it runs along its mean.
        Caption(snrTop, "segmental SNR (20 ms windows, silent ones left out)" +
                            (std::isnan(f.segmentalSnrDb) ? std::string()
                                                          : "; mean " + DecibelText(f.segmentalSnrDb, "dB") +
                                                                " (dashed)"));
        svg.Close();
    }

    void TimeAxis(double top)
    {
        svg.Open("g", {{"class", "time-axis"}, {"font-size", "11"}, {"fill", kInk}});
        SvgPath ticks;
        const double d = comparer.DurationSeconds();
        // Unlike the panels' grid, the ticks include both ends. The hundredth of a step allows for
        // rounding: 6 * 0.05 can come out just above 0.3, and a sound of 0.3 s would lose its last
        // tick.
        for (int i = 0; i * timeStep <= d + timeStep * 0.01; ++i) {
            const double t = i * timeStep;
            ticks.MoveTo(TimeX(t), top).LineTo(TimeX(t), top + 5);
            svg.Text(TimeX(t), top + 17, TimeLabel(t), {{"text-anchor", "middle"}});
        }
        svg.Path(ticks, {{"stroke", kInk}, {"fill", "none"}});
        svg.Text(kLeft + kPlotColumns, top + 30, inMs ? "time (ms)" : "time (s)",
                 {{"text-anchor", "end"}, {"fill", kMuted}});
        svg.Close();
    }

    void Spectra(double top)
    {
        const WelchSpectra& spectra = comparer.Spectra();
        // A window of 0 frames means that no spectra were made, the same test by which Height
        // reserves just the short note's space. The note then tells the two causes apart by the
        // channel count.
        const size_t n = spectra.WindowFrames();
        std::string heading = "Spectra: the source and the error, averaged";
        if (n)
            heading += " (Welch: Hann windows of " + std::to_string(n) + " frames, half overlap, " +
                       std::to_string(spectra.Windows()) + (spectra.Windows() == 1 ? " window)" : " windows)");
        svg.Text(kLeft, top + 24, heading, {{"font-size", "13"}, {"font-weight", "bold"}, {"fill", kInk}});
        if (!n) {
            const std::string why =
                comparer.Channels() > kMostSpectrumChannels
                    ? "no spectra for more than " + std::to_string(kMostSpectrumChannels) + " channels"
                    : "too short for a spectrum: " + std::to_string(comparer.Frames()) + " frames, at least " +
                          std::to_string(kSmallestSpectrumWindow) + " needed";
            svg.Text(kLeft, top + kSpectraHeading + 14, why, {{"font-size", "12"}, {"fill", kMuted}});
            return;
        }
        // Must come before the loop, since every channel's SpectrumY reads this scale.
        SpectrumScale();
        for (uint16_t ch = 0; ch < comparer.Channels(); ++ch)
            Spectrum(ch, top + kSpectraHeading + kSpectrumRow * ch);
    }

    // One scale for every channel, in steps of 20 dB: from at least 5 dB above the
    // loudest bin (at most 0 dBFS) down to the quietest bin, at most 160 dB.
    void SpectrumScale()
    {
        // The starting values lie at the wrong ends on purpose, so that the first finite bin
        // replaces them.
        double loudest = -200, quietest = 0;
        const WelchSpectra& spectra = comparer.Spectra();
        for (uint16_t ch = 0; ch < comparer.Channels(); ++ch)
            for (const std::vector<double>* bins : {&spectra.Channel(ch).source, &spectra.Channel(ch).error})
                for (size_t k = 1; k < bins->size(); ++k) {
                    const double db = BinDbfs((*bins)[k]);
                    if (std::isfinite(db)) {
                        loudest = std::max(loudest, db);
                        quietest = std::min(quietest, db);
                    }
                }
        // Both ends are multiples of 20, so grid and labels meet the frame exactly. A loudest bin
        // of -31 dB gives -26, rounded up to -20; a quietest of -133 is rounded down to -140, well
        // within the 160 dB allowed.
        spectrumHigh = std::min(0.0, std::ceil((loudest + 5) / 20) * 20);
        spectrumLow = std::max(std::floor(quietest / 20) * 20, spectrumHigh - 160);
        // Catches the case of no finite bin, where the starting values leave the low end above the
        // high one. SpectrumY divides by the difference, which must be positive.
        if (!(spectrumLow < spectrumHigh))
            spectrumLow = spectrumHigh - 120;
    }

    static double BinDbfs(double power)
    {
        // Ten times the logarithm because the bin holds power, the square of an amplitude: a
        // hundredth of full scale squared is -20 dB. No power gives -infinity, which SpectrumScale
        // skips and SpectrumY puts on the floor.
        return power > 0 ? 10 * std::log10(power / (kFullScale * kFullScale))
                         : -std::numeric_limits<double>::infinity();
    }

    double FrequencyX(double hz) const
    {
        // Bin 1 sits at the left edge and half the sample rate at the right, with equal ratios
        // equally wide. On an axis from 20 to 20000 Hz, 200 Hz falls a third of the way along. hz
        // must be above 0.
        const double low = comparer.Spectra().BinHz(1, comparer.Rate());
        const double high = comparer.Rate() / 2.0;
        return kLeft + std::log(hz / low) / std::log(high / low) * kPlotColumns;
    }

    double SpectrumY(double db, double top) const
    {
        return top + (spectrumHigh - Floored(db, spectrumLow)) / (spectrumHigh - spectrumLow) * kSpectrumHeight;
    }

    // The bins from 1 up as a line of at most a point per pixel column: where bins
    // crowd (the high frequencies of a log axis), a pixel's point is their mean power.
    SvgPath SpectrumLine(const std::vector<double>& bins, double top) const
    {
        SvgPath line;
        const WelchSpectra& spectra = comparer.Spectra();
        bool first = true;
        // With many channels a point stands for several pixels (PlotColumnsFor).
        const double step = static_cast<double>(kPlotColumns) / PlotColumnsFor(comparer.Channels());
        // No step in the loop's head: the inner loop moves k on. Its first turn computes the same
        // position as x and so always accepts one bin, which ensures progress and a count of at
        // least 1 for the divisions below.
        for (size_t k = 1; k < bins.size();) {
            const double x = FrequencyX(spectra.BinHz(k, comparer.Rate()));
            const double pixel = std::floor(x / step);
            double power = 0, xs = 0;
            size_t count = 0;
            for (; k < bins.size(); ++k) {
                const double bx = FrequencyX(spectra.BinHz(k, comparer.Rate()));
                if (std::floor(bx / step) != pixel)
                    break;
                // Power is averaged before it is turned into decibels; averaging decibels would
                // let near-silent bins drag the point down. The x positions are averaged too, so a
                // bin alone in its pixel is drawn at its exact frequency.
                power += bins[k];
                xs += bx;
                ++count;
            }
            const double y = SpectrumY(BinDbfs(power / static_cast<double>(count)), top);
            first ? line.MoveTo(xs / static_cast<double>(count), y) : line.LineTo(xs / static_cast<double>(count), y);
            first = false;
        }
        return line;
    }

    void Spectrum(uint16_t ch, double top)
    {
        const ChannelSpectrum& s = comparer.Spectra().Channel(ch);
        const ChannelFigures& f = comparer.Channel(ch);
        svg.Open("g", {{"class", "spectrum"}, {"data-channel", std::to_string(ch + 1)}});
        // The caption beside the name, above the panel: a loud bin may reach its top.
        const std::string name = RowName(ch, comparer.Channels());
        // Bold text runs wider than TextWidth's estimate: a fifth more, and a colon, so
        // the caption never touches the name.
        svg.Text(kLeft, top + 14, name + ":", {{"font-size", "13"}, {"font-weight", "bold"}, {"fill", kInk}});
        // The caption starts after the widened estimate of the name: "mono:" is 5 * 0.6 * 13 = 39,
        // times 1.2 is 46.8, plus a gap of 8.
        svg.Text(kLeft + 1.2 * TextWidth(name + ":", 13) + 8, top + 14,
                 std::string("power per bin in dBFS: source (blue)") +
                     (f.tally.peakError > 0
                          ? " and error (red): how far below the sound the error sits at each frequency"
                          : "; no error"),
                 {{"font-size", "11"}, {"fill", kMuted}});
        const double panelTop = top + kLabelHeight;
        svg.Element("rect", {{"x", SvgNumber(kLeft)}, {"y", SvgNumber(panelTop)}, {"width", SvgNumber(kPlotColumns)},
                             {"height", SvgNumber(kSpectrumHeight)}, {"fill", "#fcfcfd"}, {"stroke", kFrame}});
        // Grid and labels at 1, 2 and 5 times the powers of ten, and every 20 dB.
        const double low = comparer.Spectra().BinHz(1, comparer.Rate());
        const double high = comparer.Rate() / 2.0;
        std::vector<double> ticks;
        // Starts at the power of ten at or below the lowest bin, so some candidates lie off the
        // axis and are dropped. From 23.4 to 24000 Hz the ticks are 50, 100, 200 and so on up to
        // 20000. The tiny margins keep a tick that rounding puts just outside an end.
        for (double decade = std::pow(10.0, std::floor(std::log10(low))); decade <= high; decade *= 10)
            for (double m : {1.0, 2.0, 5.0})
                if (m * decade >= low * (1 - 1e-9) && m * decade <= high * (1 + 1e-9))
                    ticks.push_back(m * decade);
        SvgPath grid, marks;
        for (double hz : ticks) {
            grid.MoveTo(FrequencyX(hz), panelTop).LineTo(FrequencyX(hz), panelTop + kSpectrumHeight);
            const double bottom = panelTop + kSpectrumHeight;
            marks.MoveTo(FrequencyX(hz), bottom).LineTo(FrequencyX(hz), bottom + 5);
        }
        // The grid skips the top and bottom, which the frame draws, while the labels below include
        // both ends.
        for (double db = spectrumHigh - 20; db > spectrumLow; db -= 20)
            grid.MoveTo(kLeft, SpectrumY(db, panelTop)).LineTo(kLeft + kPlotColumns, SpectrumY(db, panelTop));
        svg.Path(grid, {{"stroke", kGrid}, {"fill", "none"}});
        svg.Path(marks, {{"stroke", kInk}, {"fill", "none"}});
        for (double db = spectrumHigh; db >= spectrumLow; db -= 20)
            ScaleLabel(SpectrumY(db, panelTop), db == spectrumHigh ? Fixed(db, 0, " dBFS") : Fixed(db, 0, ""));
        svg.Open("g", {{"class", "frequency-axis"}, {"font-size", "11"}, {"fill", kInk}});
        for (double hz : ticks)
            svg.Text(FrequencyX(hz), panelTop + kSpectrumHeight + 17, HzLabel(hz), {{"text-anchor", "middle"}});
        svg.Text(kLeft + kPlotColumns, panelTop + kSpectrumHeight + 31, "frequency (Hz)",
                 {{"text-anchor", "end"}, {"fill", kMuted}});
        svg.Close();

        svg.Path(SpectrumLine(s.source, panelTop), {{"class", "spectrum-source"}, {"fill", "none"},
                                                    {"stroke", kSourceColour}, {"stroke-width", "1.3"},
                                                    {"stroke-linejoin", "round"}});
        // Without error each bin would lie on the floor and draw a red line along the bottom; the
        // caption says "no error" on the same condition.
        if (f.tally.peakError > 0)
            svg.Path(SpectrumLine(s.error, panelTop), {{"class", "spectrum-error"}, {"fill", "none"},
                                                       {"stroke", kErrorColour}, {"stroke-width", "1.2"},
                                                       {"stroke-linejoin", "round"}});
        svg.Close();
    }

    // Held by reference, so the comparer must outlive the Plot.
    const SoundComparer& comparer;
    SvgWriter svg;
    const size_t columns;
    // Declared before timeStep, whose initialiser reads it: members are initialised in the order
    // they are declared.
    const bool inMs;       // a sound shorter than 0.1 s is timed in ms
    const double timeStep; // in seconds
    // The values from here on are placeholders until SnrScale, LevelScale and SpectrumScale set
    // them.
    double snrLow = 0;
    double snrHigh = 10;
    double levelLow = -100;
    double spectrumLow = -120;
    double spectrumHigh = 0;
};

} // namespace

size_t PlotColumnsFor(uint16_t channels)
{
    // Two full widths are shared among the channels, which bounds the image's size: one or two
    // channels get the full width, four get half of it each, and many get no fewer than 150. A
    // count of 0 is treated as 1 to avoid dividing by zero. SpectrumLine uses the same figure to
    // space its points.
    return std::clamp<size_t>(2 * kPlotColumns / std::max<uint16_t>(channels, 1), 150, kPlotColumns);
}

std::string PlotComparison(const SoundComparer& comparer, const std::string& sourceName, const std::string& qsxName)
{
    return Plot(comparer, sourceName, qsxName).Finish();
}

} // namespace cli
