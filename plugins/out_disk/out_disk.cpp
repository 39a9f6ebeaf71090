// out_disk: writes what plays into one WAV file per track instead of playing it, as fast as the
// input decodes. The folder is the setting Player/DiskOutputFolder, else "Cadenzo disk output"
// in the user's music folder; the file is named after the playing file (" (2)", " (3)"... when
// the name is taken). The header claims no data until Close, which writes the data out, syncs
// it and only then patches the sizes in, so a crash leaves a header that claims too little,
// never too much.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "OutputModule.h"
#include "InstantClock.h"
#include "PluginExport.h"
#include "cdz_plugin.h"

namespace {

constexpr size_t kBufferBytes = 64 * 1024;
constexpr int64_t kHeaderBytes = 44;
constexpr int64_t kMaxData = 0xFFFFFFFFLL - kHeaderBytes;  // what a RIFF size can describe

using cdz::instant::gClock;
using cdz::instant::gLock;
using cdz::instant::gPaused;
// Out_Module entries.
using cdz::instant::Flush;
using cdz::instant::GetOutputTime;
using cdz::instant::GetWrittenTime;
using cdz::instant::Pause;
using cdz::instant::SetPan;
using cdz::instant::SetVolume;

Out_Module gModule{};
int gFd = -1;
std::vector<char> gBuffer;  // data not written to the file yet
int64_t gDataBytes = 0;     // data bytes taken for the file
bool gFailed = false;       // a write failed: the rest is dropped, the file removed
int gWriteErrno = 0;        // why it failed
std::string gPath;          // the file being written
std::string gFolder;        // and its folder

void Put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool WriteFully(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void ReportError(const std::string& text) {
  if (CDZ_HAS_FIELD(gModule.host, cdz_host, report_error) && gModule.host->report_error)
    gModule.host->report_error(text.c_str());
}

// Why nothing more can be written into the folder, in words.
std::string WriteFailure(int error, const std::string& folder) {
  if (error == ENOSPC || error == EDQUOT) return "the disk is full (" + folder + ")";
  return "cannot write into " + folder + ": " + std::strerror(error ? error : EIO);
}

void FlushBuffer() {
  if (gFd >= 0 && !gFailed && !gBuffer.empty() && !WriteFully(gFd, gBuffer.data(), gBuffer.size())) {
    gFailed = true;
    gWriteErrno = errno;
  }
  gBuffer.clear();
}

std::string Folder() {
  if (gModule.host && gModule.host->config_string) {
    char buf[4096];
    if (gModule.host->config_string("Player", "DiskOutputFolder", buf, sizeof buf) > 0 && buf[0] != '\0') return buf;
  }
  std::string music;
  if (const char* x = std::getenv("XDG_MUSIC_DIR"); x && *x) {
    music = x;
  } else {
    const char* home = std::getenv("HOME");
    music = std::string(home && *home ? home : ".") + "/Music";
  }
  return music + "/Cadenzo disk output";
}

bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The playing file's name without folder and extension.
std::string BaseName() {
  std::string name;
  if (gModule.host && gModule.host->playing_file) {
    char buf[4096];
    if (gModule.host->playing_file(buf, sizeof buf) > 0) name = buf;
  }
  if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  if (name.empty() || name == "." || name == "..") name = "Cadenzo";
  return name;
}

// Creates a new file in folder named after base (its path in *path); never replaces one that
// exists.
int CreateUnique(const std::string& folder, const std::string& base, std::string* path) {
  for (int n = 1; n < 10000; ++n) {
    *path = folder + "/" + base + (n == 1 ? "" : " (" + std::to_string(n) + ")") + ".wav";
    const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

void Header(unsigned char* h, int rate, int channels, int bits, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, static_cast<uint32_t>(36 + dataBytes));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, static_cast<unsigned>(channels));
  Put32(h + 24, static_cast<uint32_t>(rate));
  Put32(h + 28, static_cast<uint32_t>(rate * channels * (bits / 8)));
  Put16(h + 32, static_cast<unsigned>(channels * (bits / 8)));
  Put16(h + 34, static_cast<unsigned>(bits));
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}

void CloseFile() {
  if (gFd < 0) return;
  FlushBuffer();
  if (!gFailed) {
    // The data reaches the disk before the header says it is there.
    fdatasync(gFd);
    unsigned char size[4];
    Put32(size, static_cast<uint32_t>(36 + gDataBytes));
    bool ok = pwrite(gFd, size, 4, 4) == 4;
    Put32(size, static_cast<uint32_t>(gDataBytes));
    ok = ok && pwrite(gFd, size, 4, 40) == 4;
    if (ok) fdatasync(gFd);
  }
  close(gFd);
  gFd = -1;
  if (gFailed) {  // a file cut off where the disk filled up is no recording: it goes
    unlink(gPath.c_str());
    ReportError(WriteFailure(gWriteErrno, gFolder));
  }
  std::vector<char>().swap(gBuffer);
}

void Config(cdz_hwnd) {}
void About(cdz_hwnd parent) {
  if (gModule.host && gModule.host->message_box)
    gModule.host->message_box(parent, "Disk Writer (part of Cadenzo)\n\nWrites what plays into WAV files.",
                              "About Cadenzo Disk Writer", CDZ_MB_OK);
}
void Init() {}
void Quit() {
  std::lock_guard<std::mutex> g(gLock);
  CloseFile();
}

int Open(int samplerate, int numchannels, int bitspersamp, int, int) {
  if (samplerate <= 0 || numchannels <= 0 || numchannels > 64 || (bitspersamp != 8 && bitspersamp != 16 &&
                                                                  bitspersamp != 24 && bitspersamp != 32))
    return -1;
  try {
    const std::string folder = Folder();
    const std::string base = BaseName();
    std::lock_guard<std::mutex> g(gLock);
    CloseFile();
    if (!MakeFolders(folder)) {
      ReportError("cannot make the folder " + folder + ": " + std::strerror(errno));
      return -1;
    }
    std::string path;
    const int fd = CreateUnique(folder, base, &path);
    if (fd < 0) {
      ReportError(WriteFailure(errno, folder));
      return -1;
    }
    unsigned char h[kHeaderBytes];
    Header(h, samplerate, numchannels, bitspersamp, 0);
    if (!WriteFully(fd, reinterpret_cast<const char*>(h), sizeof h)) {
      const int error = errno;
      close(fd);
      unlink(path.c_str());  // no empty files left behind
      ReportError(WriteFailure(error, folder));
      return -1;
    }
    gFd = fd;
    gPath = path;
    gFolder = folder;
    gBuffer.reserve(kBufferBytes);
    gDataBytes = 0;
    gFailed = false;
    gWriteErrno = 0;
    gClock.Open(int64_t(samplerate) * numchannels * (bitspersamp / 8));
    gPaused = 0;
    return 0;
  } catch (...) {
    return -1;
  }
}

void Close() {
  std::lock_guard<std::mutex> g(gLock);
  CloseFile();
}

int Write(const char* buf, int len) {
  std::lock_guard<std::mutex> g(gLock);
  if (gFd < 0 || len <= 0) return 0;
  gClock.Add(len);
  const int64_t take = std::min<int64_t>(len, kMaxData - gDataBytes);
  if (take <= 0 || gFailed) return 0;
  if (gBuffer.size() + static_cast<size_t>(take) > kBufferBytes) FlushBuffer();
  gBuffer.insert(gBuffer.end(), buf, buf + take);
  gDataBytes += take;
  return 0;
}

int CanWrite() {
  std::lock_guard<std::mutex> g(gLock);
  return gFd >= 0 && !gPaused ? 1 << 20 : 0;
}

int IsPlaying() { return 0; }

}  // namespace

CDZ_OUTPUT_MODULE_GETTER(gModule, "Cadenzo Disk Writer v1.0", 0x4449)
