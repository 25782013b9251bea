#include "audio/spectral.h"

#include <cmath>
#include <numbers>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace yelto {

FFT::FFT(int size) : size_(size) {
    const auto n = static_cast<std::size_t>(size);
    twiddles_.resize(n / 2);
    for (std::size_t j = 0; j < n / 2; ++j) {
        const double theta = -2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n);
        twiddles_[j] = {std::cos(theta), std::sin(theta)};
    }
    for (std::size_t len = 2; len <= n; len *= 2) {
        for (std::size_t k = 0; k < len / 2; ++k) {
            const Complex w = twiddles_[k * (n / len)];
            stages_.insert(stages_.end(), {w.re, w.im, -w.im, w.re});
            inverseStages_.insert(inverseStages_.end(), {w.re, -w.im, w.im, w.re});
        }
    }
    std::size_t j = 0;
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t c = n / 2;
        while ((c & j) != 0) {
            j ^= c;
            c /= 2;
        }
        j ^= c;
        if (i < j) {
            swaps_.push_back(static_cast<std::uint32_t>(i));
            swaps_.push_back(static_cast<std::uint32_t>(j));
        }
    }
}

namespace {

// One butterfly: the product with the twiddle, then the sum and the difference.
#if defined(__SSE2__)
// Two lanes (re, im), the twiddle given as (w.re, w.im, −w.im, w.re): the product's lanes are
// w.re·v.re + (−w.im)·v.im and w.im·v.re + w.re·v.im, exactly the scalar w.re·v.re − w.im·v.im
// and w.im·v.re + w.re·v.im.
inline void butterfly(Complex& a, Complex& b, const double* w) {
    const __m128d v = _mm_loadu_pd(&b.re);
    const __m128d product = _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(v, v), _mm_loadu_pd(w)),
                                       _mm_mul_pd(_mm_unpackhi_pd(v, v), _mm_loadu_pd(w + 2)));
    const __m128d u = _mm_loadu_pd(&a.re);
    _mm_storeu_pd(&a.re, _mm_add_pd(u, product));
    _mm_storeu_pd(&b.re, _mm_sub_pd(u, product));
}
#else
inline void butterfly(Complex& a, Complex& b, const double* w) {
    const double wre = w[0], wim = w[1];
    const double vre = b.re, vim = b.im;
    const double pre = wre * vre - wim * vim;
    const double pim = wim * vre + wre * vim;
    const double ure = a.re, uim = a.im;
    a = {ure + pre, uim + pim};
    b = {ure - pre, uim - pim};
}
#endif

}  // namespace

// Butterflies of one stage touch disjoint pairs, so the first two stages run together per
// block of four and the rest block by block: every value gets the same operations as in the
// stage-by-stage walk, in the same order.
void FFT::transform(std::span<Complex> x, bool inverse) const {
    const auto n = static_cast<std::size_t>(size_);
    Complex* d = x.data();
    for (std::size_t p = 0; p < swaps_.size(); p += 2) std::swap(d[swaps_[p]], d[swaps_[p + 1]]);
    const double* table = inverse ? inverseStages_.data() : stages_.data();
    std::size_t len = 2;
    if (n >= 4) {
        for (std::size_t s = 0; s < n; s += 4) {
            butterfly(d[s], d[s + 1], table);
            butterfly(d[s + 2], d[s + 3], table);
            butterfly(d[s], d[s + 2], table + 4);
            butterfly(d[s + 1], d[s + 3], table + 8);
        }
        table += 12;
        len = 8;
    }
    for (; len <= n; len *= 2) {
        const std::size_t half = len / 2;
        for (std::size_t s = 0; s < n; s += len) {
            Complex* __restrict a = d + s;
            Complex* __restrict b = d + s + half;
            for (std::size_t k = 0; k < half; ++k) butterfly(a[k], b[k], table + 4 * k);
        }
        table += 4 * half;
    }
    if (inverse) {
        const double scale = 1.0 / static_cast<double>(n);
        for (Complex& c : x) {
            c.re *= scale;
            c.im *= scale;
        }
    }
}

void FFT::real(std::span<const double> samples, std::vector<Complex>& work) const {
    const auto n = static_cast<std::size_t>(size_);
    work.resize(n);
    for (std::size_t i = 0; i < n; ++i) work[i] = {samples[i], 0.0};
    transform(work, false);
}

std::vector<Complex> FFT::real(std::span<const double> samples) const {
    std::vector<Complex> work;
    real(samples, work);
    work.resize(static_cast<std::size_t>(size_) / 2 + 1);
    return work;
}

void FFT::inverseReal(std::span<const Complex> bins, std::vector<Complex>& work, std::vector<double>& out) const {
    const auto n = static_cast<std::size_t>(size_);
    work.resize(n);
    for (std::size_t k = 0; k <= n / 2; ++k) work[k] = bins[k];
    for (std::size_t k = n / 2 - 1; k >= 1; --k) work[n - k] = {bins[k].re, -bins[k].im};
    transform(work, true);
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = work[i].re;
}

std::vector<double> FFT::inverseReal(std::span<const Complex> bins) const {
    std::vector<Complex> work;
    std::vector<double> out;
    inverseReal(bins, work, out);
    return out;
}

STFT::STFT(int size) : fft_(size) {
    const auto n = static_cast<std::size_t>(size);
    window_.resize(n);
    for (std::size_t j = 0; j < n; ++j)
        window_[j] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n));
}

std::size_t STFT::frameCount(std::size_t samples) const {
    const auto h = static_cast<std::size_t>(hop());
    return (samples + h - 1) / h + 1;
}

void STFT::frame(std::span<const float> x, std::size_t index, std::vector<Complex>& bins) const {
    const auto n = static_cast<std::int64_t>(size());
    const std::int64_t s = static_cast<std::int64_t>(index) * hop() - n / 2;
    const auto length = static_cast<std::int64_t>(x.size());
    bins.resize(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < n; ++j) {
        const std::int64_t at = s + j;
        const double sample = at >= 0 && at < length ? static_cast<double>(x[static_cast<std::size_t>(at)]) : 0.0;
        bins[static_cast<std::size_t>(j)] = {window_[static_cast<std::size_t>(j)] * sample, 0.0};
    }
    fft_.transform(bins, false);
}

std::vector<std::vector<Complex>> STFT::forward(std::span<const float> x) const {
    const std::size_t frames = frameCount(x.size());
    std::vector<std::vector<Complex>> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        frame(x, i, out[i]);
        out[i].resize(static_cast<std::size_t>(bins()));
    }
    return out;
}

std::vector<float> STFT::inverse(const std::vector<std::vector<Complex>>& frames, std::size_t count) const {
    Synthesis synthesis(*this, count);
    for (const auto& f : frames) synthesis.add(f);
    return synthesis.finish();
}

STFT::Synthesis::Synthesis(const STFT& plan, std::size_t count)
    : plan_(plan),
      count_(count),
      out_(static_cast<std::size_t>(plan.size()), 0.0),
      norm_(static_cast<std::size_t>(plan.size()), 0.0),
      result_(count) {}

void STFT::Synthesis::flushBelow(std::int64_t end) {
    const auto n = static_cast<std::size_t>(plan_.size());
    while (end > 0 && flushed_ < static_cast<std::size_t>(end) && flushed_ < count_) {
        const std::size_t slot = flushed_ % n;
        result_[flushed_] = static_cast<float>(out_[slot] / norm_[slot]);
        out_[slot] = 0;
        norm_[slot] = 0;
        ++flushed_;
    }
}

void STFT::Synthesis::add(std::span<const Complex> bins) {
    const auto n = static_cast<std::int64_t>(plan_.size());
    const std::int64_t s = static_cast<std::int64_t>(next_) * plan_.hop() - n / 2;
    // Samples before this frame's start are covered by no later frame.
    flushBelow(s);
    plan_.fft().inverseReal(bins, work_, real_);
    const std::vector<double>& w = plan_.window();
    const auto count = static_cast<std::int64_t>(count_);
    for (std::int64_t j = 0; j < n; ++j) {
        const std::int64_t at = s + j;
        if (at < 0 || at >= count) continue;
        const auto slot = static_cast<std::size_t>(at % n);
        const auto k = static_cast<std::size_t>(j);
        out_[slot] += real_[k] * w[k];
        norm_[slot] += w[k] * w[k];
    }
    ++next_;
}

std::vector<float> STFT::Synthesis::finish() {
    flushBelow(static_cast<std::int64_t>(count_));
    return std::move(result_);
}

}  // namespace yelto
