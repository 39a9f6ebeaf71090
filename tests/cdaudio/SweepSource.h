#pragma once
// A generated source for the encoder tests: a logarithmic sweep (100 Hz to 8 kHz) on the left
// channel and a 440 Hz tone on the right, at a fixed rate and length, with the front end's
// channel rules (a stereo source mixed down, a mono one doubled). It can fail after a number of
// blocks, hide its length, and records where it was asked to seek.
#include <QString>
#include <cmath>
#include <vector>

#include "cdaudio/PcmSource.h"

class TSweepSource : public TPcmSource {
 public:
  TSweepSource(int sampleRate, int channels, int64_t lengthMs)
      : rate_(sampleRate), channels_(channels), lengthMs_(lengthMs),
        frames_(static_cast<int64_t>(lengthMs) * sampleRate / 1000) {}

  int failAfterBlocks = -1;   // ReadBlock fails after this many blocks (-1: never)
  bool lengthKnown = true;    // false: LengthMs() answers 0
  std::vector<int64_t> seeks;  // the positions asked for

  int SampleRate() const override { return rate_; }
  int SourceChannels() const override { return channels_; }
  int64_t LengthMs() const override { return lengthKnown ? lengthMs_ : 0; }
  QString Error() const override { return failed_ ? QStringLiteral("Problem while decoding file sweep") : QString(); }
  int64_t Frames() const { return frames_; }

  // The source's sample of channel c at frame i, as a mono or stereo source hands it out.
  int16_t SourceSample(int64_t i, int c) const {
    const double t = static_cast<double>(i) / rate_;
    const double seconds = static_cast<double>(frames_) / rate_;
    const double k = std::log(8000.0 / 100.0) / seconds;
    const double left = 0.5 * std::sin(2 * M_PI * 100.0 * (std::exp(k * t) - 1) / k);
    const double right = 0.3 * std::sin(2 * M_PI * 440.0 * t);
    const double v = channels_ == 1 ? left : (c == 0 ? left : right);
    return static_cast<int16_t>(std::lround(v * 32767));
  }
  // The sample handed out for channel c of frame i in the output channels.
  int16_t OutSample(int64_t i, int c) const {
    if (Channels() == SourceChannels()) return SourceSample(i, c);
    if (Channels() == 1) return static_cast<int16_t>((SourceSample(i, 0) + SourceSample(i, 1)) / 2);
    return SourceSample(i, 0);
  }
  // The whole output as interleaved samples.
  std::vector<int16_t> Output() const {
    std::vector<int16_t> all;
    all.reserve(frames_ * Channels());
    for (int64_t i = 0; i < frames_; ++i)
      for (int c = 0; c < Channels(); ++c) all.push_back(OutSample(i, c));
    return all;
  }

  int ReadBlock(int& bytes, const char*& data) override {
    if (failed_ || blocks_ == failAfterBlocks) {
      failed_ = true;
      return -1;
    }
    ++blocks_;
    const int channels = Channels();
    const int64_t n = std::min<int64_t>(BufferSize() / (2 * channels), frames_ - pos_);
    block_.resize(n * channels);
    for (int64_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) block_[i * channels + c] = OutSample(pos_ + i, c);
    pos_ += n;
    bytes = static_cast<int>(n * channels * 2);
    data = reinterpret_cast<const char*>(block_.data());
    return 0;
  }
  bool Seek(int64_t ms) override {
    seeks.push_back(ms);
    pos_ = std::min(frames_, ms * rate_ / 1000);
    return true;
  }

 private:
  int rate_, channels_;
  int64_t lengthMs_, frames_;
  int64_t pos_ = 0;
  int blocks_ = 0;
  bool failed_ = false;
  std::vector<int16_t> block_;
};
