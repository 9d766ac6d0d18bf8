// Helpers shared by the tests: sample signals, WAV images, temporary folders.
#pragma once

#include "bitstream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// The separator of paths the tests build as text.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

void PutU16(Bytes& b, uint16_t v);
void PutU32(Bytes& b, uint32_t v);
void PutTag(Bytes& b, const char* tag);
Bytes SamplesToBytes(const std::vector<int16_t>& samples);

// A RIFF/WAVE image assembled from chunks; the RIFF size is filled in.
struct WavBuilder {
    Bytes body; // everything after "WAVE"
    WavBuilder& Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t chunkSize = 16);
    WavBuilder& Chunk(const char* id, const Bytes& content, bool pad = true);
    WavBuilder& Data(const std::vector<int16_t>& samples);
    // A data chunk whose size field says declared bytes, followed by content.
    WavBuilder& RawChunk(const char* id, uint32_t declared, const Bytes& content);
    Bytes Build() const;
};

Bytes Canonical(const std::vector<int16_t>& samples, uint32_t rate = 22050);

std::vector<int16_t> Tone(size_t count, double frequency, double rate, double amplitude);
std::vector<int16_t> Noise(size_t count, uint32_t seed, int amplitude = 32767);
std::vector<int16_t> Square(size_t count, size_t period);
// Samples whose level deltas grow steadily: the recursive search's worst case.
std::vector<int16_t> GrowingDeltas(size_t count);

// Encodes samples (an image without header) through a memory sink; returns payload.
Bytes EncodeWith(uint32_t (*encode)(BitStream&, BitStream&, uint32_t), const Bytes& source, uint32_t dataBytes);

// The payload of whole samples as the plain loop codes it, one value at a time
// through EmitValue over the 25-value window (the table search, itself checked
// against the recursion): a reference fast enough for long sources, which the
// literal encoder is not.
Bytes EncodeValueByValue(const std::vector<int16_t>& samples);

// A fresh empty folder below the system's temporary folder, removed on destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const;

private:
    std::string path;
};

bool WriteFile(const std::string& path, const Bytes& bytes);
bool ReadFile(const std::string& path, Bytes& bytes);
std::vector<std::string> ListFiles(const std::string& folder);

// How file names split into name and extension (at the last dot; a leading dot starts
// the name), whether a folder walk or a drop takes the file, and its output name (empty
// when it is not taken). One table for the walk, the drop rule and the command line.
struct NameCase {
    const char* fileName;
    const char* name;
    const char* extension;
    const char* output;
};
inline const NameCase kNameCases[] = {
    {"01. Intro.wav", "01. Intro", "wav", "01. Intro.qsx"},
    {"Mr. Jones.wav", "Mr. Jones", "wav", "Mr. Jones.qsx"},
    {"mix v1.2.wav", "mix v1.2", "wav", "mix v1.2.qsx"},
    {"take.two.wav", "take.two", "wav", "take.two.qsx"},
    {"a.b.c.WAV", "a.b.c", "WAV", "a.b.c.qsx"},
    {".hidden.wav", ".hidden", "wav", ".hidden.qsx"},
    {".wav", ".wav", "", ""},
    {"clip.wav.bak", "clip.wav", "bak", ""},
    {"noext", "noext", "", ""},
    {"x.", "x", "", ""},
    {"a.wa", "a", "wa", ""},
    {"a.wavx", "a", "wavx", ""},
};

// A folder given by its path on the build machine, as the running program names it
// (under Wine the Linux file system is drive Z:), or empty when it is not there.
std::string HostFolder(std::string dir);
// The folder of real WAV files written by other programs, or empty when absent.
std::string CorpusFolder();

} // namespace testing_support
