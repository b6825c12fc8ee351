// A file at the largest rate a WAV header can state, analysed in a process of
// its own (each test of this file runs alone under CTest), so that the peak
// resident size the process reports is this analysis's. At 4294967295 Hz every
// output sample has about 7.8 million taps; the resampler's working buffers
// must not grow with them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "audio/audio_file.hpp"
#include "audio_files.hpp"
#include "fingerprint/fingerprint.hpp"
#include "lumek/analysis/analysis_job.hpp"
#include "oracle.hpp"
#include "util/compute_pool.hpp"

namespace lumek {
namespace {

std::uint64_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    std::uint64_t kib = 0;
    while (status >> key) {
        if (key == "VmHWM:" && status >> kib) return kib * 1024;
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

TEST(ExtremeRate, AMegabyteAt4294967295HzStaysWellUnder200MB) {
    test::TempDir dir;
    // 8-bit mono, so that the byte rate (the rate times one byte) fits its field.
    test::WavFormat format;
    format.sample_rate = 4294967295u;
    format.bits = 8;
    test::Bytes data(1'000'000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(128 + (i * 37) % 101 - 50);
    const std::string path = dir.write("fast.wav", test::wav_file(format, data));

    const AnalysisServices services(AnalysisSizes{.threads = 4});
    ComputePool& pool = services.compute;
    const auto record = inspect_file(path, services);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_FALSE(record->fingerprint.has_value());  // two output samples: no words
    const std::uint64_t peak = peak_resident_bytes();
    ASSERT_GT(peak, 0u);
    EXPECT_LT(peak, 200u * 1000 * 1000) << "peak resident " << peak << " bytes";

    // The two output samples are the plain formula's, every one of their
    // million taps summed.
    auto decoded = decode_audio_file(path, AudioKind::Wav);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const MonoSignal mono = mix_to_mono(std::move(*decoded));
    const auto resampled = resample_to_11025(mono.samples, mono.sample_rate, pool);
    ASSERT_EQ(resampled.size(), 2u);
    EXPECT_EQ(resampled, oracle::resample_to_11025(mono.samples, mono.sample_rate));
    EXPECT_EQ(compute_fingerprint(mono, pool), oracle::compute_fingerprint(mono.samples, mono.sample_rate));
}

}  // namespace
}  // namespace lumek
