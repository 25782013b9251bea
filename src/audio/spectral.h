#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace yelto {

struct Complex {
    double re = 0;
    double im = 0;
};

// In-place radix-2 decimation-in-time transform of one power-of-two size.
class FFT {
public:
    // size: a power of two, at least 2.
    explicit FFT(int size);

    int size() const { return size_; }
    // x holds exactly size values. The inverse is scaled by 1/n.
    void transform(std::span<Complex> x, bool inverse) const;
    // Bins 0 … n/2 of the forward transform of n real samples, as a full complex transform.
    std::vector<Complex> real(std::span<const double> samples) const;
    // The same into reused buffers: work holds n values afterwards, bins the first n/2 + 1.
    void real(std::span<const double> samples, std::vector<Complex>& work) const;
    // The n real samples of a real signal's spectrum given by bins 0 … n/2.
    std::vector<double> inverseReal(std::span<const Complex> bins) const;
    void inverseReal(std::span<const Complex> bins, std::vector<Complex>& work, std::vector<double>& out) const;

private:
    int size_;
    std::vector<Complex> twiddles_;
    // The twiddles each stage takes, stage by stage (half of them for a stage of length len,
    // entry k = twiddles_[k·n/len]), each as (re, im, −im, re); and the same with imaginary
    // parts negated for the inverse.
    std::vector<double> stages_, inverseStages_;
    std::vector<std::uint32_t> swaps_;  // the pairs (i, j), i < j, of the bit-reversal walk
};

// Short-time transform with a periodic Hann window, hop n/4, frames from -n/2.
class STFT {
public:
    // size: a power of two, at least 4.
    explicit STFT(int size);

    int size() const { return fft_.size(); }
    int hop() const { return fft_.size() / 4; }
    int bins() const { return fft_.size() / 2 + 1; }
    const FFT& fft() const { return fft_; }
    const std::vector<double>& window() const { return window_; }

    // ceil(N / hop) + 1 frames for N samples (one for none).
    std::size_t frameCount(std::size_t samples) const;
    // Frame i of x: bins holds the n values of its full transform; the first n/2 + 1 are the frame.
    void frame(std::span<const float> x, std::size_t index, std::vector<Complex>& bins) const;

    std::vector<std::vector<Complex>> forward(std::span<const float> x) const;
    std::vector<float> inverse(const std::vector<std::vector<Complex>>& frames, std::size_t count) const;

    // Overlap-add of frames given in time order, keeping only the window's span: the same sums
    // in the same order as inverse, so the same bits, in memory of one frame.
    class Synthesis {
    public:
        Synthesis(const STFT& plan, std::size_t count);
        // The next frame's bins (n/2 + 1 of them).
        void add(std::span<const Complex> bins);
        // Every sample, once all frames were added.
        std::vector<float> finish();

    private:
        void flushBelow(std::int64_t end);
        const STFT& plan_;
        std::size_t count_;
        std::size_t next_ = 0;
        std::size_t flushed_ = 0;
        std::vector<double> out_, norm_;  // rings of n, indexed by sample mod n
        std::vector<float> result_;
        std::vector<Complex> work_;
        std::vector<double> real_;
    };

private:
    FFT fft_;
    std::vector<double> window_;
};

}  // namespace yelto
