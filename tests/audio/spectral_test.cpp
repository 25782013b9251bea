#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>

#include "audio/spectral.h"
#include "core/random.h"
#include "support/audio_signals.h"
#include "support/test_support.h"

namespace yelto {
namespace {

TEST(STFT, FrameCountsAndWindow) {
    const STFT plan(1024);
    struct Case {
        std::size_t samples, frames;
    };
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{256, 2}, Case{257, 3}, Case{1024, 5}}) {
        EXPECT_EQ(plan.frameCount(c.samples), c.frames) << c.samples;
        EXPECT_EQ(plan.forward(std::vector<float>(c.samples, 0.25f)).size(), c.frames) << c.samples;
    }
    const auto silent = plan.forward(std::vector<float>{});
    for (const auto& bin : silent[0]) EXPECT_EQ(bin.re * bin.re + bin.im * bin.im, 0);
    EXPECT_EQ(plan.window()[0], 0);
    EXPECT_DOUBLE_EQ(plan.window()[256], 0.5);
    EXPECT_EQ(plan.window()[512], 1);
    EXPECT_EQ(plan.forward(std::vector<float>{1.0f})[0].size(), 513u);
}

TEST(STFT, RoundTripsWithinSinglePrecision) {
    const STFT plan(1024);
    for (const std::size_t n : {std::size_t{1}, std::size_t{300}, std::size_t{1024}, std::size_t{5000}}) {
        const std::vector<float> x = test::noise(n, 0.9, n);
        const std::vector<float> back = plan.inverse(plan.forward(x), n);
        ASSERT_EQ(back.size(), n);
        for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], 1e-6) << n << " at " << i;
    }
}

TEST(FFT, RealTransformsOfKnownSignals) {
    const FFT fft(1024);
    std::vector<double> impulse(1024, 0.0);
    impulse[0] = 1;
    for (const Complex& c : fft.real(impulse)) {
        EXPECT_EQ(c.re, 1);
        EXPECT_EQ(c.im, 0);
    }
    std::vector<double> cosine(1024);
    for (std::size_t i = 0; i < 1024; ++i) cosine[i] = std::cos(2 * std::numbers::pi * 5 * static_cast<double>(i) / 1024);
    const std::vector<Complex> bins = fft.real(cosine);
    ASSERT_EQ(bins.size(), 513u);
    for (std::size_t k = 0; k < bins.size(); ++k) {
        EXPECT_NEAR(bins[k].re, k == 5 ? 512 : 0, 1e-9) << k;
        EXPECT_NEAR(bins[k].im, 0, 1e-9) << k;
    }
    const std::vector<double> back = fft.inverseReal(fft.real(cosine));
    for (std::size_t i = 0; i < 1024; ++i) EXPECT_NEAR(back[i], cosine[i], 1e-12);

    const FFT tiny(2);
    std::vector<Complex> two{{1, 0}, {3, 0}};
    tiny.transform(two, false);
    EXPECT_EQ(two[0].re, 4);
    EXPECT_EQ(two[1].re, -2);
}

// The stage-by-stage walk written out plainly; the plan's transform must give the same bits.
void plainTransform(std::vector<Complex>& x, bool inverse) {
    const std::size_t n = x.size();
    std::size_t j = 0;
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t c = n / 2;
        while ((c & j) != 0) {
            j ^= c;
            c /= 2;
        }
        j ^= c;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len *= 2) {
        const std::size_t half = len / 2, step = n / len;
        for (std::size_t s = 0; s < n; s += len) {
            for (std::size_t k = 0; k < half; ++k) {
                const double theta = -2 * std::numbers::pi * static_cast<double>(k * step) / static_cast<double>(n);
                const double wre = std::cos(theta), wim = inverse ? -std::sin(theta) : std::sin(theta);
                const Complex u = x[s + k], v0 = x[s + k + half];
                const Complex v{wre * v0.re - wim * v0.im, wim * v0.re + wre * v0.im};
                x[s + k] = {u.re + v.re, u.im + v.im};
                x[s + k + half] = {u.re - v.re, u.im - v.im};
            }
        }
    }
    if (inverse)
        for (Complex& c : x) c = {c.re * (1.0 / static_cast<double>(n)), c.im * (1.0 / static_cast<double>(n))};
}

TEST(FFT, TransformKeepsThePlainWalkBitForBit) {
    SeededRandom random(3);
    const auto draw = [&] {
        const std::uint64_t bits = random.next();
        // Signed zeros too: a changed order of operations would show in their signs.
        if (bits % 7 == 0) return bits % 2 == 0 ? 0.0 : -0.0;
        return static_cast<double>(bits >> 11) * 0x1.0p-53 * 2 - 1;
    };
    for (int n = 2; n <= 4096; n *= 2) {
        const FFT fft(n);
        for (const bool inverse : {false, true}) {
            std::vector<Complex> x(static_cast<std::size_t>(n));
            for (Complex& c : x) c = {draw(), draw()};
            std::vector<Complex> expected = x;
            plainTransform(expected, inverse);
            fft.transform(x, inverse);
            for (std::size_t i = 0; i < x.size(); ++i) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(x[i].re), std::bit_cast<std::uint64_t>(expected[i].re))
                    << "n " << n << " inverse " << inverse << " at " << i;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(x[i].im), std::bit_cast<std::uint64_t>(expected[i].im))
                    << "n " << n << " inverse " << inverse << " at " << i;
            }
        }
    }
}

// FFT.real beside numpy.fft.rfft on the same samples.
TEST(FFT, AgreesWithNumpy) {
    if (test::runProcess({"/usr/bin/python3", "-c", "import numpy"}).status != 0) GTEST_SKIP() << "numpy is missing";
    const FFT fft(2048);
    std::vector<double> x(2048);
    const std::vector<float> n = test::noise(2048, 1.0, 3);
    std::ostringstream text;
    text.precision(17);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = n[i];
        text << x[i] << "\n";
    }
    const auto out = test::runProcess(
        {"/usr/bin/python3", "-c",
         "import sys,numpy\nx=numpy.array([float(v) for v in sys.stdin.read().split()])\n"
         "for c in numpy.fft.rfft(x): print(repr(c.real), repr(c.imag))"},
        text.str());
    ASSERT_EQ(out.status, 0) << out.err;
    std::istringstream lines(out.out);
    const std::vector<Complex> ours = fft.real(x);
    for (const Complex& c : ours) {
        double re = 0, im = 0;
        ASSERT_TRUE(lines >> re >> im);
        EXPECT_NEAR(c.re, re, 1e-10);
        EXPECT_NEAR(c.im, im, 1e-10);
    }
}

}  // namespace
}  // namespace yelto
