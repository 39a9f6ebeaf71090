#pragma once
// TWinAmpDecode: one file decoded by an input plug-in running in cadenzo-decoder, a process of
// its own (DecoderProtocol.h). The plug-in's PCM comes through a pipe; a plug-in that crashes,
// hangs or reports an error makes the decode fail, never the program.
//
// Threads: one decoder is used by one thread. Any thread may own one.
#include <QString>
#include <sys/types.h>

#include <cstdint>
#include <vector>

class TWinAmpDecode {
 public:
  struct TTimeouts {
    int initMs = 15000;   // until the plug-in has opened the file
    int blockMs = 15000;  // between two blocks
    int seekMs = 5000;
  };

  TWinAmpDecode() = default;
  ~TWinAmpDecode();  // stops the helper and waits for it (killed when it does not stop)
  TWinAmpDecode(const TWinAmpDecode&) = delete;
  TWinAmpDecode& operator=(const TWinAmpDecode&) = delete;

  // Starts the helper with the plug-in on the file and waits until the plug-in has opened it.
  // False, with Error(), when it could not (the helper missing, the plug-in refusing the file,
  // crashing or not answering in time).
  bool Open(const QString& helper, const QString& plugin, const QString& file, TTimeouts timeouts);
  bool Open(const QString& helper, const QString& plugin, const QString& file) {
    return Open(helper, plugin, file, TTimeouts{});
  }

  int SampleRate() const { return rate_; }
  int Channels() const { return channels_; }
  int BitsPerSample() const { return bits_; }
  int64_t LengthMs() const { return lengthMs_; }
  bool AtEnd() const { return atEnd_; }
  bool Seekable() const { return seekable_; }

  // The next block as the plug-in wrote it: 0 with bytes > 0 and data valid until the next
  // call; 0 with bytes == 0 at the end; -1 when the plug-in failed, crashed or stopped
  // answering (Error() says which). After -1 every call gives -1.
  int ReadBlock(int& bytes, const char*& data);
  // Moves to ms; what is read next comes from there, also after the end. False when the
  // plug-in cannot seek (nothing changes then) or did not answer in time.
  bool Seek(int64_t ms);
  QString Error() const { return error_; }

  // The helper program next to the running program.
  static QString DefaultHelper();

 private:
  enum class TWait { Message, End, Timeout };
  // Reads the next message; its type in type_, its payload in payload_.
  TWait readMessage(int timeoutMs);
  bool fillAtLeast(size_t n, int timeoutMs);
  bool fail(const QString& why);
  void stopHelper();

  pid_t pid_ = -1;
  int toHelper_ = -1;
  int fromHelper_ = -1;
  TTimeouts timeouts_;
  int rate_ = 0, channels_ = 0, bits_ = 0;
  int64_t lengthMs_ = 0;
  bool atEnd_ = false;
  bool seekable_ = false;
  bool failed_ = false;
  QString file_;
  QString error_;
  char type_ = 0;
  std::vector<char> payload_;
  std::vector<char> in_;  // bytes read from the pipe, not taken yet
  size_t inPos_ = 0;
};
