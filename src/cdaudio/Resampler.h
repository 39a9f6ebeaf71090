#pragma once
// Interleaved signed 16-bit PCM from one sample rate to another through libswresample (a CD
// takes 44.1 kHz only; the decoders hand out the source's rate).
//
// Threads: one resampler is used by one thread.
#include <QString>
#include <vector>

struct SwrContext;

class TPcmResampler {
 public:
  TPcmResampler() = default;
  ~TPcmResampler();
  TPcmResampler(const TPcmResampler&) = delete;
  TPcmResampler& operator=(const TPcmResampler&) = delete;

  // false with *error when libswresample refuses the rates or channel count.
  bool Open(int inRate, int outRate, int channels, QString* error);
  // Converts bytes of whole input frames and appends the output to out; data null: flushes the
  // samples still held (call once at the end). false when the conversion failed.
  bool Convert(const char* data, int bytes, std::vector<char>& out);

 private:
  SwrContext* swr_ = nullptr;
  int channels_ = 2;
  int inRate_ = 0, outRate_ = 0;
};
