#pragma once
// TGenDecode: the conversion's front end over one decoder. It hands the encoders 16-bit PCM
// in blocks of the size they ask for, mixed to the channel count they want (a stereo source to
// one channel as the mean of the two, a mono one doubled, more channels through libswresample's
// standard downmix) and, when leveling is on, scaled by the track's gain and held within 16 bits.
//
// Threads: one front end is read by one thread.
#include <memory>
#include <vector>

#include "cdaudio/DecoderProcess.h"
#include "cdaudio/PcmSource.h"

struct SwrContext;

class TGenDecode : public TPcmSource {
 public:
  TGenDecode(std::unique_ptr<TWinAmpDecode> decoder, const QString& file);
  ~TGenDecode() override;

  int SampleRate() const override { return decoder_->SampleRate(); }
  int SourceChannels() const override { return decoder_->Channels(); }
  int64_t LengthMs() const override { return decoder_->LengthMs(); }
  int ReadBlock(int& bytes, const char*& data) override;
  bool Seek(int64_t ms) override;
  QString Error() const override { return error_; }
  // Bits per sample of the decoder's own blocks (the front end hands out 16 only).
  int SourceBits() const { return decoder_->BitsPerSample(); }

  // Leveling: every sample times gain (when it differs from 1 by more than 0.005).
  void SetGain(double gain) { gain_ = gain; }
  double Gain() const { return gain_; }

 private:
  bool convert(const char* data, int bytes);  // appends to buffer_
  bool fail(const QString& why);

  std::unique_ptr<TWinAmpDecode> decoder_;
  QString file_;
  QString error_;
  double gain_ = 1.0;
  std::vector<char> buffer_;
  size_t start_ = 0;   // first byte not handed out yet
  size_t fill_ = 0;    // end of the converted bytes
  size_t handed_ = 0;  // bytes from start_ handed out by the last call
  SwrContext* swr_ = nullptr;  // only for a source of more than two channels
  bool failed_ = false;
};
