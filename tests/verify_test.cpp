// The check of a written QSX file against its source, called the way convert --verify
// and the GUI call it: the figures of an intact file, and what each kind of damage
// is reported as.
#include "verify.h"

#include "convert.h"
#include "encoder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

struct Written {
    std::string source, packed;
    uint32_t dataSize = 0;
};

Written Convert(const TempFolder& dir, const std::vector<int16_t>& samples)
{
    Written w{dir.File("in.wav"), dir.File("out.qsx"), 0};
    EXPECT_TRUE(WriteFile(w.source, Canonical(samples)));
    const ConvertResult r = ConvertFile(w.packed.c_str(), w.source.c_str());
    EXPECT_TRUE(r.ok()) << r.reason;
    w.dataSize = r.dataSize;
    return w;
}

} // namespace

TEST(Verify, AnIntactFileMatchesWithTheFiguresOfItsReconstruction)
{
    TempFolder dir;
    const std::vector<int16_t> samples = Tone(5000, 440, 22050, 12000);
    const Written w = Convert(dir, samples);

    const SoundComparison c = CompareWithSource(w.packed, w.source, w.dataSize);
    ASSERT_TRUE(c.read) << c.reason;
    EXPECT_TRUE(c.matches) << c.reason;
    EXPECT_TRUE(c.reason.empty());

    // The same sums, worked out here from the encoder's reconstruction.
    const std::vector<int16_t> recon = Reconstruct(samples.data(), samples.size());
    double signal = 0, noise = 0;
    int32_t peak = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double e = static_cast<double>(recon[i]) - samples[i];
        signal += static_cast<double>(samples[i]) * samples[i];
        noise += e * e;
        peak = std::max(peak, static_cast<int32_t>(std::fabs(e)));
    }
    EXPECT_EQ(c.samples, samples.size());
    EXPECT_DOUBLE_EQ(c.signalEnergy, signal);
    EXPECT_DOUBLE_EQ(c.noiseEnergy, noise);
    EXPECT_EQ(c.peakError, peak);
    EXPECT_NEAR(c.SnrDb(), 10 * std::log10(signal / noise), 1e-9);
}

TEST(Verify, DamageIsFoundAndSaid)
{
    struct Case {
        const char* what;
        bool inSource;      // the damage is to the source, else to the QSX file
        int flipByte;       // byte whose lowest bit flips (-1: none)
        size_t cutTo;       // the file is cut to this many bytes (0: not cut)
        int dataSizeChange; // added to the data size the check is told
        bool read;          // decoded in full
        const char* reason; // part of the reason
    } cases[] = {
        {"a payload bit", false, kPackedHeaderSize + 40, 0, 0, false, "the written file does not decode: "},
        {"the header's data size", false, 12, 0, 0, false, "the written header gives 8001 data bytes, not 8000"},
        {"a data size that is not the conversion's", false, -1, 0, 2, false, "gives 8000 data bytes, not 8002"},
        {"the header's tag", false, 1, 0, 0, false, "out.qsx: not a QSX file"},
        {"a payload cut short", false, -1, 300, 0, false, "the written file "},
        // The source changed since: sample 2001 moves by 256 (its high byte at 44 + 2 * 2000 + 1).
        {"a source sample", true, 44 + 4001, 0, 0, true, "decoded sample 2001 is "},
        {"a source cut short", true, -1, 44 + 2000, 0, false, "the source's samples cannot be read again"},
    };
    TempFolder dir;
    const Written w = Convert(dir, Tone(4000, 440, 22050, 3000));
    Bytes packed, source;
    ASSERT_TRUE(ReadFile(w.packed, packed));
    ASSERT_TRUE(ReadFile(w.source, source));
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        Bytes damaged = t.inSource ? source : packed;
        if (t.flipByte >= 0)
            damaged[static_cast<size_t>(t.flipByte)] ^= 1;
        if (t.cutTo)
            damaged.resize(t.cutTo);
        ASSERT_TRUE(WriteFile(t.inSource ? w.source : w.packed, damaged));
        ASSERT_TRUE(WriteFile(t.inSource ? w.packed : w.source, t.inSource ? packed : source));
        const SoundComparison c = CompareWithSource(w.packed, w.source, w.dataSize + t.dataSizeChange);
        EXPECT_EQ(c.read, t.read) << c.reason;
        EXPECT_FALSE(c.matches);
        EXPECT_NE(c.reason.find(t.reason), std::string::npos) << c.reason;
    }
}

TEST(Verify, MissingFilesAreNamed)
{
    TempFolder dir;
    const Written w = Convert(dir, Tone(1000, 300, 22050, 5000));
    const SoundComparison noSource = CompareWithSource(w.packed, dir.File("gone.wav"), w.dataSize);
    EXPECT_FALSE(noSource.read);
    EXPECT_NE(noSource.reason.find("cannot read the source again: cannot open"), std::string::npos) << noSource.reason;
    const std::string gone = dir.File("gone.qsx");
    const SoundComparison noPacked = CompareWithSource(gone, w.source, w.dataSize);
    EXPECT_FALSE(noPacked.read);
    EXPECT_EQ(noPacked.reason.rfind(gone + ": cannot open", 0), 0u) << noPacked.reason;
}
