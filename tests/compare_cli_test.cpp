// qsx compare and qsx decode --like, run as a user would: the figures agree with
// qsx convert -v, files that do not belong together are refused with what differs,
// stereo stays stereo.
#include "cli_run.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using cli_testing::RunQsx;
using testing_support::Bytes;

using cli_testing::Contains;

// The bundled examples, or empty when the tree is not beside the build.
std::string ExamplesFolder()
{
#ifdef QSX_EXAMPLES_DIR
    return testing_support::HostFolder(QSX_EXAMPLES_DIR);
#else
    return {};
#endif
}

std::vector<int16_t> Signal(size_t count, uint32_t seed)
{
    std::vector<int16_t> s = testing_support::Tone(count, 330, 22050, 12000);
    const std::vector<int16_t> n = testing_support::Noise(count, seed, 2000);
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<int16_t>(s[i] + n[i]);
    return s;
}

void WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate)
{
    testing_support::WavBuilder w;
    w.Format(1, channels, rate, 16).Data(samples);
    ASSERT_TRUE(testing_support::WriteFile(path, w.Build())) << path;
}

// The word after label (and any spaces) in text, as printed.
std::string After(const std::string& text, const std::string& label)
{
    size_t at = text.find(label);
    if (at == std::string::npos)
        return "<" + label + " not found>";
    at = text.find_first_not_of(' ', at + label.size());
    return text.substr(at, text.find_first_of(" ,\n", at) - at);
}

class Compare : public ::testing::Test {
protected:
    std::string P(const std::string& name) const { return tmp.File(name); }
    // Converts source into name and returns what qsx convert -v said.
    std::string Convert(const std::string& source, const std::string& qsx)
    {
        const auto r = RunQsx({"convert", "-v", "-o", tmp.Path(), source});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::error_code ec;
        const std::string written = tmp.File(fs::path(source).stem().string() + ".qsx");
        if (written != qsx)
            fs::rename(written, qsx, ec);
        return r.err;
    }
    testing_support::TempFolder tmp;
};

// On every bundled example (mono and stereo, several rates) the SNR and peak error
// that compare prints, in text and in JSON, are the ones qsx convert -v printed.
TEST_F(Compare, FiguresEqualThoseOfConvertVerbose)
{
    const std::string examples = ExamplesFolder();
    if (examples.empty())
        GTEST_SKIP() << "no examples/ folder beside the build";
    size_t seen = 0;
    for (const auto& e : fs::recursive_directory_iterator(examples)) {
        if (e.path().extension() != ".wav")
            continue;
        ++seen;
        const std::string source = e.path().string();
        SCOPED_TRACE(source);
        const std::string qsx = P(e.path().stem().string() + ".qsx");
        const std::string verbose = Convert(source, qsx);
        const auto text = RunQsx({"compare", source, qsx});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        const std::string snr = After(verbose, ", SNR ");
        const std::string peak = After(verbose, ", peak error ");
        EXPECT_EQ(After(text.out, "\nSNR:"), snr);
        EXPECT_EQ(After(text.out, "\npeak error:"), peak);

        const auto json = RunQsx({"compare", "--json", source, qsx});
        ASSERT_EQ(json.exitCode, 0) << json.err;
        const nlohmann::json o = nlohmann::json::parse(json.out);
        char fromJson[32];
        snprintf(fromJson, sizeof fromJson, "%.1f", o.at("snr_db").get<double>());
        EXPECT_EQ(fromJson, snr);
        EXPECT_EQ(std::to_string(o.at("peak_error").get<int>()), peak);
    }
    EXPECT_GT(seen, 0u);
}

// A 24-bit or float source is compared with the 16-bit samples that were encoded:
// the sample counts agree, and the figures are those of qsx convert -v.
TEST_F(Compare, WideSourcesAreComparedWithWhatWasEncoded)
{
    const std::vector<int16_t> s = Signal(4000, 5);
    Bytes pcm24, float32;
    for (size_t i = 0; i < s.size(); ++i) {
        const int32_t v = s[i] * 256 + static_cast<int32_t>(i % 256) - 128; // low bytes that round away
        pcm24.push_back(static_cast<uint8_t>(v));
        pcm24.push_back(static_cast<uint8_t>(v >> 8));
        pcm24.push_back(static_cast<uint8_t>(v >> 16));
        const float f = static_cast<float>(s[i]) / 32768.0f;
        uint8_t b[4];
        memcpy(b, &f, 4);
        float32.insert(float32.end(), b, b + 4);
    }
    const std::pair<const char*, Bytes> files[] = {
        {"w24.wav", testing_support::WavBuilder().Format(1, 2, 22050, 24).Chunk("data", pcm24).Build()},
        {"wf.wav", testing_support::WavBuilder().Format(3, 2, 22050, 32).Chunk("data", float32).Build()},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.first);
        ASSERT_TRUE(testing_support::WriteFile(P(f.first), f.second));
        const std::string qsx = P(fs::path(f.first).stem().string() + ".qsx");
        const std::string verbose = Convert(P(f.first), qsx);
        const auto r = RunQsx({"compare", P(f.first), qsx});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(After(r.out, "\nSNR:"), After(verbose, ", SNR "));
        EXPECT_EQ(After(r.out, "\npeak error:"), After(verbose, ", peak error "));
        EXPECT_TRUE(Contains(r.out, "2000 frames")) << r.out;
    }

    // The largest 24-bit values round past 32767 and are clipped to it: counted.
    Bytes loud;
    for (int32_t v : {8388607, 8388480, 8388479, -8388608, 0, 100}) {
        loud.push_back(static_cast<uint8_t>(v));
        loud.push_back(static_cast<uint8_t>(v >> 8));
        loud.push_back(static_cast<uint8_t>(v >> 16));
    }
    ASSERT_TRUE(testing_support::WriteFile(
        P("loud.wav"), testing_support::WavBuilder().Format(1, 1, 8000, 24).Chunk("data", loud).Build()));
    const auto json = RunQsx({"convert", "--json", "-v", P("loud.wav")});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(Contains(json.out, "\"clipped\":2")) << json.out;
    EXPECT_TRUE(Contains(json.err, "2 samples clipped")) << json.err;
}

// A QSX file from another sound is refused, and the message names the QSX file and
// says what differs; no plot is written for it. decode --like refuses the same pairs
// with the same words, and writes nothing for them.
TEST_F(Compare, FilesThatDoNotBelongTogetherAreRefused)
{
    const std::vector<int16_t> samples = Signal(6000, 1);
    WriteWav(P("a.wav"), samples, 1, 22050);
    Convert(P("a.wav"), P("a.qsx"));
    WriteWav(P("faster.wav"), samples, 1, 44100);
    WriteWav(P("shorter.wav"), std::vector<int16_t>(samples.begin(), samples.begin() + 5000), 1, 22050);
    WriteWav(P("both.wav"), std::vector<int16_t>(samples.begin(), samples.begin() + 5000), 1, 8000);

    struct Case {
        std::vector<std::string> args;
        std::string names; // the file the message must begin with
        std::vector<std::string> says;
        bool decodeToo; // decode --like args[0] args[1] refuses it alike
    };
    const std::string qsx = P("a.qsx");
    const Case cases[] = {
        {{P("faster.wav"), qsx}, qsx, {"not converted from", "its rate is 22050 Hz, the source's 44100 Hz"}, true},
        {{P("shorter.wav"), qsx}, qsx, {"it holds 6000 samples, the source 5000"}, true},
        {{P("both.wav"), qsx}, qsx, {"6000 samples, the source 5000", "22050 Hz, the source's 8000 Hz"}, true},
        {{qsx, P("a.wav")}, qsx, {"give the WAV file first"}, false},
        {{P("a.wav"), P("a.wav")}, P("a.wav"), {"not a QSX file"}, false},
        {{P("missing.wav"), qsx}, P("missing.wav"), {"cannot open"}, false},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = {"compare", "--plot", P("plot.svg")};
        args.insert(args.end(), k.args.begin(), k.args.end());
        const auto r = RunQsx(args);
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("qsx: " + k.names + ": ", 0), 0u);
        for (const std::string& part : k.says)
            EXPECT_TRUE(Contains(r.err, part)) << part;
        EXPECT_FALSE(fs::exists(P("plot.svg")));
        if (!k.decodeToo)
            continue;
        const auto decoded = RunQsx({"decode", "--like", k.args[0], "-o", P("out.wav"), k.args[1]});
        EXPECT_EQ(decoded.exitCode, 1);
        EXPECT_EQ(decoded.err.substr(0, r.err.size() - 1), r.err.substr(0, r.err.size() - 1)) << decoded.err;
        EXPECT_FALSE(fs::exists(P("out.wav")));
    }
    const auto usage = RunQsx({"compare", P("a.wav")});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(Contains(usage.err, "give the source WAV file and its QSX file")) << usage.err;
}

// A stereo source is compared and decoded as stereo: figures per channel, and
// decode --like writes two channels at the source's rate where plain decode writes one.
TEST_F(Compare, StereoIsShownAsStereo)
{
    const std::vector<int16_t> left = Signal(5000, 2);
    const std::vector<int16_t> right = Signal(5000, 3);
    std::vector<int16_t> frames;
    for (size_t i = 0; i < left.size(); ++i) {
        frames.push_back(left[i]);
        frames.push_back(static_cast<int16_t>(right[i] / 8)); // a quieter right channel
    }
    WriteWav(P("st.wav"), frames, 2, 32000);
    Convert(P("st.wav"), P("st.qsx"));

    const auto r = RunQsx({"compare", "--json", P("st.wav"), P("st.qsx")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json o = nlohmann::json::parse(r.out);
    EXPECT_EQ(o.at("channels"), 2);
    EXPECT_EQ(o.at("sample_rate"), 32000);
    EXPECT_EQ(o.at("frames"), 5000);
    EXPECT_DOUBLE_EQ(o.at("duration_seconds").get<double>(), 5000.0 / 32000);
    ASSERT_EQ(o.at("per_channel").size(), 2u);
    // The quieter channel has the lower SNR: the channels are not mixed up or merged.
    EXPECT_GT(o["per_channel"][0]["snr_db"].get<double>(), o["per_channel"][1]["snr_db"].get<double>() + 3);

    const auto text = RunQsx({"compare", P("st.wav"), P("st.qsx")});
    EXPECT_TRUE(Contains(text.out, "2 channels, 32000 Hz, 5000 frames")) << text.out;
    EXPECT_TRUE(Contains(text.out, "ch 1") && Contains(text.out, "ch 2")) << text.out;

    auto header = [](const std::string& wav) {
        Bytes b;
        testing_support::ReadFile(wav, b);
        if (b.size() < 44)
            return std::pair<int, long>(0, 0);
        return std::pair<int, long>(b[22] | (b[23] << 8), static_cast<long>(b[24] | (b[25] << 8) | (b[26] << 16)));
    };
    // With --like the channels are known: no note says the files are taken as mono.
    const auto like = RunQsx({"decode", "--like", P("st.wav"), "-o", P("like.wav"), P("st.qsx")});
    ASSERT_EQ(like.exitCode, 0) << like.err;
    EXPECT_FALSE(Contains(like.err, "mono")) << like.err;
    EXPECT_TRUE(Contains(like.err, "2 channels, 32000 Hz")) << like.err;
    EXPECT_EQ(header(P("like.wav")), std::make_pair(2, 32000L));
    ASSERT_EQ(RunQsx({"decode", "-q", "-o", P("plain.wav"), P("st.qsx")}).exitCode, 0);
    EXPECT_EQ(header(P("plain.wav")).first, 1);

    const auto both = RunQsx({"decode", "--like", P("st.wav"), "-c", "2", P("st.qsx")});
    EXPECT_EQ(both.exitCode, 2) << both.err;
    const auto missing = RunQsx({"decode", "--like", P("nothing.wav"), P("st.qsx")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(Contains(missing.err, P("nothing.wav") + ": cannot open")) << missing.err;
}

// The figures that move with the sound, in text and JSON per channel and overall:
// the error's level and peak in dBFS and its offset; the text and the JSON agree.
TEST_F(Compare, ErrorLevelAndOffsetAreShownInTextAndJson)
{
    std::vector<int16_t> frames;
    const std::vector<int16_t> left = Signal(6000, 9);
    const std::vector<int16_t> right = Signal(6000, 10);
    for (size_t i = 0; i < left.size(); ++i) {
        frames.push_back(left[i]);
        frames.push_back(static_cast<int16_t>(right[i] / 16));
    }
    WriteWav(P("half.wav"), frames, 2, 22050);
    Convert(P("half.wav"), P("half.qsx"));

    const auto j = RunQsx({"compare", "--json", P("half.wav"), P("half.qsx")});
    ASSERT_EQ(j.exitCode, 0) << j.err;
    const nlohmann::json o = nlohmann::json::parse(j.out);
    for (const nlohmann::json* f : {&o, &o["per_channel"][0], &o["per_channel"][1]}) {
        ASSERT_TRUE((*f)["error_rms_dbfs"].is_number()) << f->dump();
        ASSERT_TRUE((*f)["peak_error_dbfs"].is_number()) << f->dump();
        ASSERT_TRUE((*f)["dc_offset"].is_number()) << f->dump();
        // The peak in dBFS is the peak in sample units; the RMS lies below it.
        EXPECT_NEAR((*f)["peak_error_dbfs"].get<double>(), 20 * std::log10((*f)["peak_error"].get<int>() / 32768.0), 1e-9);
        EXPECT_LT((*f)["error_rms_dbfs"].get<double>(), (*f)["peak_error_dbfs"].get<double>());
        EXPECT_LT(std::fabs((*f)["dc_offset"].get<double>()), (*f)["peak_error"].get<int>());
    }
    const double offset = o["per_channel"][1]["dc_offset"].get<double>();

    const auto t = RunQsx({"compare", P("half.wav"), P("half.qsx")});
    ASSERT_EQ(t.exitCode, 0) << t.err;
    char rms[32], dc[32];
    snprintf(rms, sizeof rms, "%.1f", o["error_rms_dbfs"].get<double>());
    snprintf(dc, sizeof dc, "%.2f", o["dc_offset"].get<double>());
    EXPECT_EQ(After(t.out, "\nerror RMS:"), rms) << t.out;
    EXPECT_EQ(After(t.out, "\nDC offset:"), dc) << t.out;
    EXPECT_TRUE(Contains(t.out, "\npeak error level:")) << t.out;
    // Each row has the overall figure and one per channel.
    const size_t row = t.out.find("\nDC offset:");
    const std::string line = t.out.substr(row + 1, t.out.find('\n', row + 1) - row - 1);
    snprintf(dc, sizeof dc, "%.2f", offset);
    EXPECT_TRUE(Contains(line, std::string(" ") + dc)) << line;
}

// Short and empty sounds: a 9-frame file's duration and times read in ms; a
// zero-sample source and the QSX file convert wrote for it compare, with nothing to
// compare, and exit 0, in text, JSON and picture.
TEST_F(Compare, ShortAndEmptySoundsCompare)
{
    WriteWav(P("nine.wav"), testing_support::Tone(9, 440, 8000, 10000), 1, 8000);
    Convert(P("nine.wav"), P("nine.qsx"));
    const auto nine = RunQsx({"compare", P("nine.wav"), P("nine.qsx"), "--plot", P("nine.svg")});
    ASSERT_EQ(nine.exitCode, 0) << nine.err;
    EXPECT_EQ(After(nine.out, "\nduration:"), "1.125") << nine.out;
    EXPECT_TRUE(Contains(nine.out, "1.125 ms\n")) << nine.out;
    const size_t at = nine.out.find("\npeak error at:");
    ASSERT_NE(at, std::string::npos) << nine.out;
    EXPECT_EQ(nine.out.substr(nine.out.find('\n', at + 1) - 3, 3), " ms") << nine.out;

    WriteWav(P("empty.wav"), {}, 1, 8000);
    Convert(P("empty.wav"), P("empty.qsx"));
    ASSERT_TRUE(fs::exists(P("empty.qsx")));
    const auto text = RunQsx({"compare", P("empty.wav"), P("empty.qsx"), "--plot", P("empty.svg")});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_TRUE(Contains(text.out, "0 samples, nothing to compare")) << text.out;
    EXPECT_TRUE(Contains(text.out, "0 frames")) << text.out;
    Bytes svg;
    ASSERT_TRUE(testing_support::ReadFile(P("empty.svg"), svg));
    EXPECT_TRUE(Contains(std::string(svg.begin(), svg.end()), "0 samples, nothing to compare"));

    const auto json = RunQsx({"compare", "--json", P("empty.wav"), P("empty.qsx")});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json o = nlohmann::json::parse(json.out);
    EXPECT_EQ(o.at("samples"), 0);
    EXPECT_EQ(o.at("duration_seconds"), 0.0);
    for (const char* key : {"snr_db", "segmental_snr_db", "error_rms_dbfs", "peak_error_dbfs", "dc_offset",
                            "peak_error", "peak_error_seconds", "peak_error_channel", "share_error_above_1_percent",
                            "share_error_above_0_1_percent"})
        EXPECT_TRUE(o.at(key).is_null()) << key;
    for (const nlohmann::json& channel : o.at("per_channel"))
        EXPECT_TRUE(channel.at("peak_error").is_null()) << channel;

    // An empty source against a QSX file with samples is still refused.
    const auto other = RunQsx({"compare", P("empty.wav"), P("nine.qsx")});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_TRUE(Contains(other.err, "it holds 9 samples, the source 0")) << other.err;
}

// --plot writes the picture through a temporary file: an older plot is replaced, and
// the plot is never written over one of the files compared.
TEST_F(Compare, PlotReplacesAnOldPlotButNeverAnInput)
{
    WriteWav(P("m.wav"), Signal(3000, 4), 1, 22050);
    Convert(P("m.wav"), P("m.qsx"));
    ASSERT_TRUE(testing_support::WriteFile(P("m.svg"), Bytes{'o', 'l', 'd'}));
    const auto r = RunQsx({"compare", P("m.wav"), P("m.qsx"), "--plot", P("m.svg")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes svg;
    ASSERT_TRUE(testing_support::ReadFile(P("m.svg"), svg));
    EXPECT_TRUE(Contains(std::string(svg.begin(), svg.end()), "<svg "));

    Bytes before;
    ASSERT_TRUE(testing_support::ReadFile(P("m.wav"), before));
    const auto over = RunQsx({"compare", P("m.wav"), P("m.qsx"), "--plot", P("m.wav")});
    EXPECT_EQ(over.exitCode, 1);
    EXPECT_TRUE(Contains(over.err, "would replace one of the files compared")) << over.err;
    Bytes after;
    ASSERT_TRUE(testing_support::ReadFile(P("m.wav"), after));
    EXPECT_EQ(before, after);
    for (const auto& e : fs::directory_iterator(tmp.Path()))
        EXPECT_FALSE(Contains(e.path().filename().string(), ".tmp")) << e.path();
}

} // namespace
