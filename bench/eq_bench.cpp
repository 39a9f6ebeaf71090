// Equalizer benchmark: the filter alone on 44.1 kHz stereo 16-bit noise in blocks of 576
// frames, all 18 bands away from flat (a different curve on each channel), plus one case with a
// setting change every block (crossfading all the time). Prints the speed as a multiple of real
// time and the share of one core that playing in real time takes.
// Usage: eq_bench [seconds of audio]  (600)
#include <QElapsedTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "playback/EqualizerFilter.h"

namespace {
constexpr int kRate = 44100, kBlock = 576;

double Run(TEqualizerFilter& eq, std::vector<short>& audio, int seconds, bool changeEveryBlock) {
  const int blocks = static_cast<int>(audio.size() / 2 / kBlock);
  const long total = static_cast<long>(seconds) * kRate / kBlock;
  TEqualizerFactors left, right;
  QElapsedTimer clock;
  clock.start();
  for (long b = 0; b < total; ++b) {
    if (changeEveryBlock || b == 0)
      for (int i = 0; i < kEqualizerBands; ++i) {
        left[i] = std::pow(10.0, (((i + b) % 9) - 4) * 2.5 / 20.0);
        right[i] = std::pow(10.0, (((i * 5 + b) % 11) - 5) * 2.0 / 20.0);
      }
    if (changeEveryBlock || b == 0) eq.SetValues(left, right);
    eq.Samples(audio.data() + 2L * kBlock * (b % blocks), kBlock, 16, 2, kRate);
  }
  return clock.nsecsElapsed() / 1e9;
}
}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> any(-12000, 12000);
  std::vector<short> audio(static_cast<size_t>(kRate) * 2 * 10);  // 10 s, used round and round
  for (short& v : audio) v = static_cast<short>(any(rng));
  for (const bool changing : {false, true}) {
    TEqualizerFilter eq;
    std::vector<short> work = audio;
    const double took = Run(eq, work, seconds, changing);
    std::printf("eq_bench: %d s of 44.1 kHz stereo, 18 bands, %s: %.3f s, %.0fx real time, %.2f %% of one core\n", seconds,
                changing ? "new values every block (always crossfading)" : "fixed values", took, seconds / took,
                100.0 * took / seconds);
  }
  return 0;
}
