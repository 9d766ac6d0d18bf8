// The picture of a comparison: one SVG image with a row per channel (waveforms of the
// source and the decoded sound, the levels of the error and the source in dBFS, the
// segmental SNR), a time axis, a spectrum per channel of the source and the error, and
// a title with both file names and the headline figures.
#pragma once

#include "compare_figures.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

// Pixel columns of the plot's panels.
constexpr size_t kPlotColumns = 900;

// The points a channel's panels and spectrum get: every pixel column for one or two
// channels, fewer for more (at least 150), so the picture of up to 12 channels stays
// within the size of a stereo one whatever the length. The SoundComparer is made with
// this many columns.
size_t PlotColumnsFor(uint16_t channels);

// comparer must be finished. The names are shown as given.
std::string PlotComparison(const SoundComparer& comparer, const std::string& sourceName, const std::string& qsxName);

} // namespace cli
