// qsx compare: what the lossy step did to a sound, in figures and in a picture.
#include "args.h"
#include "commands.h"
#include "compare_figures.h"
#include "compare_plot.h"
#include "streams.h"
#include "interrupt.h"
#include "jsonlines.h"
#include "paths.h"
#include "report.h"
#include "terminal.h"

#include "bitstream.h"
#include "filesystem.h"
#include "packedsound.h"
#include "samplesource.h"
#include "verify.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

namespace cli {

namespace {

// Filled by RunCompare. plot is a native path, or "-" for standard output, which Compare tests for
// literally.
struct CompareOptions {
    std::string plot; // empty: no picture
    bool json = false;
};

// The source's samples as the conversion coded them (a 24-bit or float source
// rounded to 16 bits), so the comparison is with what was encoded.
class SourceSamples {
public:
    // False with a reason (not naming the file) when the source cannot be compared.
    bool Open(const std::string& path, std::string& error)
    {
        // Info() is consulted after the failed Open because a packed file here usually means the
        // two operands were swapped; that gets a more useful message than the one Open gave.
        if (!sound.Open(path, error)) {
            if (sound.Info().packed)
                error = "a QSX file, not a source; give the WAV file first and the QSX file second";
            return false;
        }
        // Later code divides frame numbers by the rate to give times, so a rate of 0 has to be
        // refused here.
        if (sound.SampleRate() == 0) {
            error = "no sample rate (no format chunk): times cannot be given";
            return false;
        }
        return true;
    }

    // Never 0, so the count can be used as a divisor and as the number of interleaved channels.
    uint16_t Channels() const { return sound.Channels() ? sound.Channels() : 1; }
    uint32_t Rate() const { return sound.SampleRate(); }
    // "16-bit PCM", "24-bit PCM", ...
    const char* Format() const { return SampleEncodingName(sound.Encoding()); }

    const SoundSource& Sound() const { return sound; }

    // The next count samples; false when the file ends or fails first.
    bool Read(int16_t* out, size_t count) { return sound.Read(out, count) == count; }

private:
    SoundSource sound;
};

// Takes a share from 0 to 1: 0.0123 becomes "1.230%".
std::string Percent(double share)
{
    return Printf("%.3f%%", 100 * share);
}

// The figures as lines of text; a column per channel beside the overall one.
std::string FiguresText(const SoundComparer& c, const std::string& source, const std::string& qsx, const char* format)
{
    const uint16_t channels = c.Channels();
    std::string out;
    auto line = [&](const char* name, const std::string& value) { out += Printf("%-18s %s\n", name, value.c_str()); };
    // cell is a plain function pointer, so the lambdas passed below must not capture anything.
    // Every cell is padded to 10 characters to line up with the heading, and the padding after the
    // last one is stripped.
    auto row = [&](const char* name, std::string (*cell)(const ChannelFigures&)) {
        std::string text = Printf("%-18s %-10s", name, cell(c.Overall()).c_str());
        if (channels > 1)
            for (uint16_t ch = 0; ch < channels; ++ch)
                text += Printf(" %-10s", cell(c.Channel(ch)).c_str());
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out += text + "\n";
    };
    line("source:", source + " (" + format + ")");
    line("decoded:", qsx);
    line("layout:", Counted(channels, "channel") + ", " + std::to_string(c.Rate()) + " Hz, " +
                        Counted(c.Frames(), "frame"));
    line("duration:", TimeText(c.DurationSeconds(), c.DurationSeconds()));
    // Without samples the tallies have nothing to report, so the text ends after the description
    // of the sound.
    if (c.Samples() == 0) {
        out += "0 samples, nothing to compare\n";
        return out;
    }
    // A mono sound gets no heading, as its overall column is its only one. The widths must stay
    // the same as in row, or the columns shift. Channels are numbered from 1 here but from 0 in
    // SoundComparer.
    if (channels > 1) {
        std::string heading = Printf("%-18s %-10s", "", "all");
        for (uint16_t ch = 0; ch < channels; ++ch)
            heading += Printf(" %-10s", ("ch " + std::to_string(ch + 1)).c_str());
        while (!heading.empty() && heading.back() == ' ')
            heading.pop_back();
        out += heading + "\n";
    }
    row("SNR:", [](const ChannelFigures& f) { return f.tally.SnrText(); });
    row("segmental SNR:", [](const ChannelFigures& f) { return DecibelText(f.segmentalSnrDb, "dB"); });
    row("error RMS:", [](const ChannelFigures& f) { return DecibelText(f.tally.ErrorRmsDbfs(), "dBFS"); });
    row("peak error:", [](const ChannelFigures& f) { return std::to_string(f.tally.peakError); });
    row("peak error level:", [](const ChannelFigures& f) { return DecibelText(f.tally.PeakErrorDbfs(), "dBFS"); });
    row("DC offset:", [](const ChannelFigures& f) { return OffsetText(f.tally.DcOffset()); });
    // With no error the comparer's peak index is still 0 and would wrongly point at the first
    // sample, so the line is left out. Otherwise frame 24000 at 48000 Hz gives "0.500 s".
    if (c.Overall().tally.peakError > 0)
        line("peak error at:", TimeText(static_cast<double>(c.PeakFrame()) / c.Rate(), c.DurationSeconds()) +
                                   (channels > 1 ? ", channel " + std::to_string(c.PeakChannel() + 1) : ""));
    line("error > 1% FS:", Percent(c.ShareAbovePercent()) + " of samples");
    line("error > 0.1% FS:", Percent(c.ShareAbovePermille()) + " of samples");
    return out;
}

// A figure in dB for JSON: null when it is infinite (no error) or undefined (no
// samples).
nlohmann::json DbJson(double db)
{
    // JSON numbers cannot express infinity or NaN, so both cases become null.
    return std::isfinite(db) ? nlohmann::json(db) : nlohmann::json(nullptr);
}

// The overall figures sit at the top level, and per_channel repeats the same keys for each
// channel, a mono sound included. Shares stay between 0 and 1 here, while FiguresText shows them
// as percentages.
nlohmann::json FiguresJson(const SoundComparer& c, const std::string& source, const std::string& qsx,
                           const char* format, const std::string& plot)
{
    // A sound without samples has no figures at all: each is null, the peak error and
    // the shares too (not 0, which would say that nothing differed).
    const bool none = c.Samples() == 0;
    auto count = [none](auto value) { return none ? nlohmann::json(nullptr) : nlohmann::json(value); };
    // Used for the overall object and for each channel's, so a key added here appears in both
    // places.
    auto figures = [&](nlohmann::json& o, const ChannelFigures& f) {
        o["snr_db"] = DbJson(f.tally.SnrDb());
        o["segmental_snr_db"] = DbJson(f.segmentalSnrDb);
        o["peak_error"] = count(f.tally.peakError);
        o["error_rms_dbfs"] = DbJson(f.tally.ErrorRmsDbfs());
        o["peak_error_dbfs"] = DbJson(f.tally.PeakErrorDbfs());
        const double offset = f.tally.DcOffset();
        o["dc_offset"] = std::isfinite(offset) ? nlohmann::json(offset) : nlohmann::json(nullptr);
    };
    nlohmann::json o;
    o["source"] = source;
    o["source_format"] = format;
    o["qsx"] = qsx;
    o["channels"] = c.Channels();
    o["sample_rate"] = c.Rate();
    o["frames"] = c.Frames();
    o["samples"] = c.Samples();
    o["duration_seconds"] = c.DurationSeconds();
    figures(o, c.Overall());
    // Where the peak is, null when nothing differs.
    const bool differs = c.Overall().tally.peakError > 0;
    // A default-constructed json is null. The test on the peak error is the same as in
    // FiguresText, because the peak's place has a meaning only when some sample differs.
    o["peak_error_seconds"] = differs ? nlohmann::json(static_cast<double>(c.PeakFrame()) / c.Rate()) : nlohmann::json();
    o["peak_error_channel"] = differs ? nlohmann::json(c.PeakChannel() + 1) : nlohmann::json();
    o["share_error_above_1_percent"] = count(c.ShareAbovePercent());
    o["share_error_above_0_1_percent"] = count(c.ShareAbovePermille());
    nlohmann::json channels = nlohmann::json::array();
    for (uint16_t ch = 0; ch < c.Channels(); ++ch) {
        nlohmann::json one;
        one["channel"] = ch + 1;
        figures(one, c.Channel(ch));
        channels.push_back(one);
    }
    o["per_channel"] = channels;
    o["plot"] = plot.empty() ? nlohmann::json(nullptr) : nlohmann::json(plot);
    return o;
}

// Writes text to path through a replacing file: an older file is kept on failure,
// and a signal removes the temporary.
bool WriteWhole(const std::string& path, const std::string& text, std::string& error)
{
    // A stream (standard output, a device, a FIFO) is written into as it is.
    if (WritesAsStream(path)) {
        StreamOutput stream;
        // The chain stops at the first step that fails, leaving that step's message in error.
        // Close is part of the result, so a failure reported only there still counts.
        return stream.Open(path, false, error) && stream.Write(text.data(), text.size(), error) && stream.Close(error);
    }
    fsys::ReplacingFile replacing;
    if (!replacing.Begin(path)) {
        error = "cannot create: " + replacing.CreateError();
        return false;
    }
    FILE* file = replacing.TakeFile();
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    // The reason is fetched before fclose runs, since fclose may overwrite the error code of the
    // failed write.
    const std::string writeError = written ? std::string() : fsys::LastErrorText();
    // fclose comes first in the condition so that the file is closed even after a failed write.
    // Its own result matters too: buffered data may reach the disk only now, and a full disk can
    // show up here first.
    if (fclose(file) != 0 || !written) {
        error = "cannot write: " + (written ? fsys::LastErrorText() : writeError);
        // Abandon returns a text when there is something to tell about what is left behind; it is
        // added to the error instead of replacing the first cause.
        const std::string left = replacing.Abandon();
        if (!left.empty())
            error += "; " + left;
        return false;
    }
    // Reached only after the data was written and the file closed without error, so an incomplete
    // picture never takes the place of an older one.
    return replacing.Commit(error);
}

// Checks everything it can before decoding, then decodes once, writes the picture and last prints
// the figures. A failure at any step reports one error and returns kExitFailed without printing
// figures.
int Compare(const std::string& sourcePath, const std::string& qsxPath, const CompareOptions& options)
{
    Reporter reporter(false);
    RemoveTemporariesOnSignals(); // the picture's temporary
    // Returns the exit status so that callers can report and leave in one statement.
    auto fail = [&](const std::string& path, const std::string& reason) {
        reporter.Error(path, reason);
        return kExitFailed;
    };
    SourceSamples source;
    std::string error;
    // A folder there (a mount point, ".", "plots/") would otherwise fail late and with
    // words of the rename: "Device or resource busy", "Invalid cross-device link".
    if (!options.plot.empty() && options.plot != "-" &&
        (IsSeparator(options.plot.back()) || fsys::IsExistingFolder(options.plot)))
        return fail(options.plot, "the plot's path is a folder; give the SVG file's own name (such as " +
                                      JoinPath(StripTrailingSeparators(options.plot), "compare.svg") + ")");
    if (!source.Open(sourcePath, error))
        return fail(sourcePath, error);
    FileBitStream packed;
    PackedSoundHeader header;
    if (!OpenPacked(packed, qsxPath, header, error))
        return fail(qsxPath, error);

    // dataSize counts bytes of 16-bit samples, all channels together: 176400 bytes are 88200
    // values, or 44100 stereo frames.
    const uint64_t values = header.dataSize / 2;
    // An empty text means the two files belong together; otherwise it is the reason to show.
    // Comparing unrelated sounds would give figures that mean nothing.
    const std::string differs = NotConvertedFrom(header, source.Sound(), sourcePath);
    if (!differs.empty())
        return fail(qsxPath, differs);
    // Writing the picture replaces the file at its path, which would destroy an input. A stream is
    // written into, not replaced, so it is exempt.
    if (!options.plot.empty() && !WritesAsStream(options.plot) &&
        (fsys::SameFile(options.plot, sourcePath) || fsys::SameFile(options.plot, qsxPath)))
        return fail(options.plot, "the plot would replace one of the files compared");

    // The comparer needs the total before the first sample, because it uses it to place frames in
    // the plot's columns and to work out the shares.
    SoundComparer comparer(source.Channels(), source.Rate(), values, PlotColumnsFor(source.Channels()));
    std::vector<int16_t> original;
    bool sourceShort = false;
    // The decoder hands over its samples in pieces, and the callback reads equally many from the
    // source, so both sides stay in step without either sound being held whole in memory.
    const DecodeResult decoded = DecodePayload(packed, header.payloadSize, static_cast<uint32_t>(values),
                                               [&](const int16_t* samples, size_t count) {
                                                   original.resize(count);
                                                   if (!source.Read(original.data(), count)) {
                                                       // Returning false stops the decoder. The flag
                                                       // records that the source was the cause, and it has
                                                       // to be tested before the decoder's status, or a
                                                       // short source would be blamed on the QSX file.
                                                       sourceShort = true;
                                                       return false;
                                                   }
                                                   comparer.Add(original.data(), samples, count);
                                                   return true;
                                               });
    if (sourceShort)
        return fail(sourcePath, "its samples cannot be read to the end (did it change?)");
    // A failure to read the file is told apart from a payload that was read but does not decode;
    // only the latter is called damaged.
    if (decoded.status == DecodeStatus::kReadError)
        return fail(qsxPath, decoded.reason);
    if (!decoded.ok())
        return fail(qsxPath, "damaged payload: " + decoded.reason + " of " + std::to_string(values));
    // Decoding may end without an error yet give another count than the header promises; the
    // shares, which divide by the header's count, would then be wrong.
    if (decoded.samplesDecoded != values)
        return fail(qsxPath, "decodes to " + std::to_string(decoded.samplesDecoded) + " of " +
                                 std::to_string(values) + " samples");
    // Has to run before any figure or the picture is taken: the last window and the segmental SNR
    // do not exist until then.
    comparer.Finish();

    // The picture comes before the figures, so figures on the output mean that a requested picture
    // was written too.
    if (!options.plot.empty() &&
        !WriteWhole(options.plot, PlotComparison(comparer, sourcePath, qsxPath), error)) {
        // For a stream the message is reported alone, without the plot's path.
        if (WritesAsStream(options.plot)) {
            reporter.Error(error);
            return kExitFailed;
        }
        return fail(options.plot, error);
    }
    // With the picture on standard output, the figures go to standard error.
    if (options.json)
        WriteText(stdout, JsonLine(FiguresJson(comparer, sourcePath, qsxPath, source.Format(), options.plot)));
    else
        WriteText(options.plot == "-" ? stderr : stdout,
                  FiguresText(comparer, Escaped(sourcePath), Escaped(qsxPath), source.Format()));
    return kExitOk;
}

} // namespace

// Turns the parsed options into CompareOptions and refuses bad usage before any file is opened.
// When an option is repeated the last one wins.
int RunCompare(const Command& self, const ParsedArgs& parsed)
{
    CompareOptions options;
    for (const Option& o : parsed.options) {
        if (o.name == "plot") {
            if (o.value.empty())
                return UsageError(self, "option '" + o.spelling + "' needs a file name for the SVG image");
            // "-" is kept as typed, since Compare and the check below look for exactly that text.
            options.plot = o.value == "-" ? o.value : NativePath(o.value);
        } else if (o.name == "json") {
            options.json = true;
        }
    }
    if (options.plot == "-" && options.json)
        return UsageError(self, "--plot - and --json both write to standard output: give the picture a file name");
    // The order of the operands matters: the source comes first, the QSX file second.
    if (parsed.operands.size() != 2)
        return UsageError(self, parsed.operands.size() < 2 ? "give the source WAV file and its QSX file"
                                                                 : "two files only: the source WAV file and its QSX file");
    return Compare(NativePath(parsed.operands[0]), NativePath(parsed.operands[1]), options);
}

} // namespace cli
