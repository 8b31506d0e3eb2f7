// Throughput of the image foundation: JPEG decoding, halving and Gaussian
// blurring, on shared photographs and on a synthetic 12-megapixel image.
// Every benchmark reports "Mpx/s" (megapixels of input per second).
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "image/image.h"
#include "image/jpeg_io.h"

namespace {

// The path is joined from adjacent literals, so SW_SHARED_DATA must expand to a string literal
// here.
const std::string kWeir = SW_SHARED_DATA "/weir/weir_1.jpg";
const std::string kBudapest = SW_SHARED_DATA "/budapest/budapest1.jpg";
const std::string kExposure = SW_SHARED_DATA "/exposure/exposure_error_1.jpg";

// 3000 x 4000 colour image with smooth gradients and fine texture, so that
// the JPEG file is of photographic size.
const sw::Image& syntheticImage() {
  // Built on first use and kept until exit, so a run that filters out the synthetic cases does not
  // pay for its 36 million floats (144 MB). Callers ask for it before their timed loop starts.
  static const sw::Image image = [] {
    sw::Image im(3000, 4000, 3);
    for (int r = 0; r < im.rows; ++r)
      for (int c = 0; c < im.cols; ++c) {
        float* p = im.pixel(r, c);
        // Stays between 27.5 and 227.5, so the later conversion to bytes has nothing to clip in
        // this channel.
        p[0] = 127.5f + 100.0f * std::sin(0.003f * c) * std::cos(0.002f * r);
        // A ramp that wraps at 256, rising by 7 per row and 13 per column; the largest sum, 72980,
        // is far from overflowing an int.
        p[1] = static_cast<float>((r * 7 + c * 13) % 256);
        // Blocks of 3 x 3 pixels share one value: row 4, column 10 gives 1 ^ 3 = 2. The mask keeps
        // the result within a byte.
        p[2] = static_cast<float>(((r / 3) ^ (c / 3)) & 255);
      }
    return im;
  }();
  return image;
}

// Writes the synthetic image to the temporary directory once, on the first call, and returns the
// same path afterwards. The process id in the name keeps runs at the same time from overwriting
// each other's file.
const std::string& syntheticJpeg() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / ("sw_bench_12mp_" + std::to_string(::getpid()) + ".jpg")).string();
    const sw::Image& im = syntheticImage();
    sw::ByteImage bytes(im.rows, im.cols, 3);
    // The last row and column are given as inclusive indices, hence the - 1.
    sw::copyRegionToBytes(bytes, 0, 0, im, 0, 0, im.rows - 1, im.cols - 1);
    bytes.writeJpeg(p, 90);
    std::atexit([] { std::remove(syntheticJpeg().c_str()); });
    return p;
  }();
  return path;
}

// Keeps only the photograph loaded last. Repeated calls with one path, as from the halving and
// blurring benchmarks, decode it once. A call with another path replaces the pixels behind every
// reference returned earlier, so two photographs cannot be held at the same time.
const sw::Image& loaded(const std::string& path) {
  static std::string lastPath;
  static sw::Image image;
  if (path != lastPath) {
    image.loadJpeg(path);
    lastPath = path;
  }
  return image;
}

// The library multiplies the megapixels of one iteration by the iteration count and divides by the
// measured time: 12 Mpx in 10 iterations taking 2 s gives 60 Mpx/s. Pass the input image, not a
// reduced result, or the rate comes out too low.
void setRate(benchmark::State& state, const sw::Image& image) {
  const double megapixels = static_cast<double>(image.rows) * image.cols / 1e6;
  state.counters["Mpx"] = megapixels;
  state.counters["Mpx/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// The image is declared outside the loop because setRate reads its size afterwards.
void decode(benchmark::State& state, const std::string& path) {
  sw::Image image;
  for (auto _ : state) {
    image.loadJpeg(path);
    benchmark::DoNotOptimize(image.data.data());
  }
  setRate(state, image);
}

// Decoding halved the given number of times (the first halving summed while
// the rows are decoded); the rate counts the photograph's own pixels.
void decodeHalved(benchmark::State& state, const std::string& path) {
  const int halvings = static_cast<int>(state.range(0));
  sw::Image image;
  // Filled in by the callback, since the image returned is already reduced: 3000 x 4000 halved
  // once leaves 3 of its 12 megapixels, and setRate would report a quarter of the rate.
  int64_t pixels = 0;
  for (auto _ : state) {
    // The callback receives the upright size of the photograph and answers with the number of
    // halvings wanted, here the benchmark argument whatever the size.
    image.loadJpegHalved(path, sw::ExifOrientation::Apply, [&](const sw::ImageSize& upright) {
      pixels = static_cast<int64_t>(upright.rows) * upright.cols;
      return halvings;
    });
    benchmark::DoNotOptimize(image.data.data());
  }
  const double megapixels = static_cast<double>(pixels) / 1e6;
  state.counters["Mpx"] = megapixels;
  state.counters["Mpx/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// Each iteration makes and frees its own result, so allocation counts towards the time; blur below
// works the same way.
void halve(benchmark::State& state, const sw::Image& source) {
  for (auto _ : state) {
    sw::Image half = sw::halveImage(source);
    benchmark::DoNotOptimize(half.data.data());
  }
  setRate(state, source);
}

void blur(benchmark::State& state, const sw::Image& source, float sigma) {
  for (auto _ : state) {
    sw::Image blurred = sw::gaussianBlur(source, sigma);
    benchmark::DoNotOptimize(blurred.data.data());
  }
  setRate(state, source);
}

// 0.375 x ratio / 2^h with the ratio in [1, 2): the blur before resampling
// a source image for rendering, radius 2.
constexpr float kResampleSigma = 0.5625f;

void BM_DecodeWeir(benchmark::State& s) { decode(s, kWeir); }
void BM_DecodeBudapestGrey(benchmark::State& s) { decode(s, kBudapest); }
void BM_DecodeExposureProgressive(benchmark::State& s) { decode(s, kExposure); }
// The path argument is evaluated before decode starts its loop, so creating and writing the file
// is not timed.
void BM_DecodeSynthetic12MP(benchmark::State& s) { decode(s, syntheticJpeg()); }
void BM_HalveWeir(benchmark::State& s) { halve(s, loaded(kWeir)); }
void BM_HalveSynthetic12MP(benchmark::State& s) { halve(s, syntheticImage()); }
void BM_BlurSigma5Weir(benchmark::State& s) { blur(s, loaded(kWeir), 5.0f); }
void BM_BlurSigma5Synthetic12MP(benchmark::State& s) { blur(s, syntheticImage(), 5.0f); }
// The sigma is 0.375 x 1.5, the middle of the ratio range with h = 0. It is far smaller than the
// 5.0 used above, so the two cases show how cost depends on blur width.
void BM_BlurResampleWeir(benchmark::State& s) { blur(s, loaded(kWeir), kResampleSigma); }
void BM_BlurResampleSynthetic12MP(benchmark::State& s) { blur(s, syntheticImage(), kResampleSigma); }

}  // namespace

BENCHMARK(BM_DecodeWeir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBudapestGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeExposureProgressive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSynthetic12MP)->Unit(benchmark::kMillisecond);
void BM_DecodeHalvedWeir(benchmark::State& s) { decodeHalved(s, kWeir); }
void BM_DecodeHalvedSynthetic12MP(benchmark::State& s) { decodeHalved(s, syntheticJpeg()); }
// Each Arg becomes state.range(0), the number of halvings.
BENCHMARK(BM_DecodeHalvedWeir)->Arg(1)->Arg(2)->ArgName("halvings")->Unit(benchmark::kMillisecond);
// The 3000 x 4000 input ends as 1500 x 2000 after one halving and 750 x 1000 after two, yet both
// cases report 12 Mpx.
BENCHMARK(BM_DecodeHalvedSynthetic12MP)->Arg(1)->Arg(2)->ArgName("halvings")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalveWeir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalveSynthetic12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurSigma5Weir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurSigma5Synthetic12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurResampleWeir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurResampleSynthetic12MP)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
