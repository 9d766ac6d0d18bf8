// Reading QSX files back: the header, the decoded samples, and their comparison with
// the source they came from.
#pragma once

#include "bitstream.h"
#include "compare_figures.h"
#include "packedsound.h"

#include <cstdint>
#include <string>

namespace cli {

// Opens path and reads its 32-byte QSX header; the stream is left at the payload.
// False with a reason for a file that cannot be read or is no QSX file.
bool OpenPacked(FileBitStream& stream, const std::string& path, PackedSoundHeader& header, std::string& error);

// The tally's SNR and peak error are what qsx convert -v shows.
struct SoundComparison : ErrorTally {
    bool read = false;    // both files were read and the payload decoded in full
    bool matches = false; // every decoded sample equals the encoder's reconstruction
    std::string reason;   // why not read, or where the first difference is
};

// Decodes the QSX file and compares it, sample by sample, with the source's samples
// and with the encoder's reconstruction of them (the same values Reconstruct gives,
// computed block by block so a long file needs no whole copy in memory). dataSize is
// the count of sample bytes the conversion coded.
SoundComparison CompareWithSource(const std::string& qsxPath, const std::string& sourcePath, uint32_t dataSize);

} // namespace cli
