#pragma once
// What an encoder reads: interleaved signed 16-bit PCM in blocks, with the source's format,
// and the two things an encoder may ask of its source before reading (the channel count it
// wants and the block size it works in). The conversion front end (the decoder helper's
// stream, remixed and leveled) is one; tests and benchmarks feed generated audio through
// another.
//
// Threads: one source is read by one thread.
#include <QString>
#include <cmath>
#include <cstdint>
#include <functional>

class TPcmSource {
 public:
  virtual ~TPcmSource() = default;

  virtual int SampleRate() const = 0;
  virtual int SourceChannels() const = 0;
  // The channels of the blocks handed out: OutChannels when set, else the source's.
  int Channels() const { return outChannels_ > 0 ? outChannels_ : SourceChannels(); }
  int BitsPerSample() const { return 16; }
  // Length of the source in milliseconds; 0 when unknown.
  virtual int64_t LengthMs() const = 0;

  // 1 or 2 channels out (a stereo source mixed down, a mono one doubled); -1: as the source.
  void SetOutChannels(int channels) { outChannels_ = channels; }
  int OutChannels() const { return outChannels_; }
  // Bytes handed out per block (whole frames); the encoders set their chunk size.
  void SetBufferSize(int bytes) { bufferSize_ = bytes > 0 ? bytes : kDefaultBufferSize; }
  int BufferSize() const { return bufferSize_; }

  // The next block: 0 with bytes > 0 and data valid until the next call; 0 with bytes == 0 at
  // the end of the source; -1 when decoding failed (Error() says why). A failure is final.
  virtual int ReadBlock(int& bytes, const char*& data) = 0;
  // Moves to ms from the start; false when the source cannot.
  virtual bool Seek(int64_t ms) = 0;
  virtual QString Error() const = 0;

  // Samples (all channels) of the whole source as handed out; 0 when the length is unknown.
  int64_t TotalSamples() const {
    return std::llround(static_cast<double>(LengthMs()) / 1000.0 * SampleRate() * Channels());
  }

  static constexpr int kDefaultBufferSize = 40960;

 private:
  int outChannels_ = -1;
  int bufferSize_ = kDefaultBufferSize;
};

// How an encoder reports and is stopped: progress as the fraction of the source read (0..1),
// and a question asked between blocks whether the job was cancelled.
struct TEncodeControl {
  std::function<void(double)> progress;
  std::function<bool()> cancelled;

  void Progress(double fraction) const {
    if (progress) progress(fraction);
  }
  bool Cancelled() const { return cancelled && cancelled(); }
};

// Results of the encoders and of a file conversion.
enum TEncodeResult : int {
  erOk = 0,
  erCancelled = 1,       // the partial file is removed
  erFailed = -1,         // the encoder, the output file or the source failed; no file is left
  erInitFailed = -3,     // the encoder refused its settings
};
