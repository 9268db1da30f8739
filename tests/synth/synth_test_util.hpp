#pragma once
// Helpers shared by the synthesizer tests: a seeded context with one instrument, a plain
// patch, block rendering and a spectrum peak finder.

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "synth/wlsynth.hpp"
#include "tests/support/synth_patch.hpp"

struct tSynthRig {
  explicit tSynthRig(tU32 seed = 1234) : synth(new tWlSynth) {
    synth->Init(seed);
    ins.reset(new tWlInstrument(synth.get()));
    ins->Reset();
  }
  // One partial at the fundamental, unit instrument gain, centred, no noise, filters or
  // modulation: a clean tone.
  void PlainPatch() {
    for (tF32& p : ins->params) p = 0.0f;
    ins->params[kWlParamGain] = 0.5f;  // 1
    ins->params[kWlPatchVoiceVolume] = 0.5f;
    ins->params[kWlPatchPan] = 0.5f;        // centre
    ins->params[kWlPatchOctave] = 0.5f;     // factor 1
    ins->params[kWlParamPolyphony] = 1.0f;  // 16 voices
  }
  // Renders n blocks, appending them to left and right.
  void Render(tU32 n) {
    for (tU32 b = 0; b < n; b++) {
      tF32 l[kWlBlockFrames] = {}, r[kWlBlockFrames] = {};
      synth->RenderInstrument(ins.get(), l, r);
      left.insert(left.end(), l, l + kWlBlockFrames);
      right.insert(right.end(), r, r + kWlBlockFrames);
    }
  }

  std::unique_ptr<tWlSynth> synth;
  std::unique_ptr<tWlInstrument> ins;
  std::vector<tF32> left, right;
};

// Frequency in Hz of the strongest component of the last n (a power of two) samples of x:
// Hann window, FFT, parabolic interpolation around the peak bin.
inline double PeakFrequency(const std::vector<tF32>& x, size_t n, double rate) {
  std::vector<std::complex<double>> a(n);
  const size_t start = x.size() - n;
  for (size_t i = 0; i < n; i++)
    a[i] = x[start + i] * (0.5 - 0.5 * cos(2.0 * M_PI * double(i) / double(n)));
  for (size_t i = 1, j = 0; i < n; i++) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> t = 1.0;
      for (size_t k = 0; k < len / 2; k++, t *= w) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * t;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  size_t best = 1;
  for (size_t k = 1; k < n / 2; k++)
    if (std::abs(a[k]) > std::abs(a[best])) best = k;
  const double l = std::log(std::abs(a[best - 1]) + 1e-30), c = std::log(std::abs(a[best])),
               r = std::log(std::abs(a[best + 1]) + 1e-30);
  const double offset = 0.5 * (l - r) / (l - 2.0 * c + r);
  return (double(best) + offset) * rate / double(n);
}
