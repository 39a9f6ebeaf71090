/*
 * Serves reads at any offset of a device from one cached block, which is refilled at the requested
 * offset whenever a read falls outside it. Read checks the range against the size taken at
 * construction. It then copies from the block, loads a new block, or, for requests larger than a
 * block, reads straight from the device. Bytes clips a request at the end of the file, and the
 * fixed-width readers build integers in either byte order from what Read delivers.
 */
#include "formats/FileWindow.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>

TFileWindow::TFileWindow(QIODevice& device) : device_(device) {
  // A negative size is taken as 0, so every read except an empty one then fails Inside.
  size_ = std::max<int64_t>(0, device_.size());
}

bool TFileWindow::LoadBlock(int64_t pos) {
  // The block is invalidated first, so a failed seek or read leaves no stale block for inBlock to
  // match.
  blockPos_ = -1;
  block_.clear();
  if (!device_.seek(pos)) return false;
  // Near the end of the file the block is shorter. For example, size 100000 and pos 80000 give a
  // block of 20000 bytes.
  const int64_t want = std::min(kBlockSize, size_ - pos);
  block_.resize(want);
  const int64_t got = device_.read(block_.data(), want);
  if (got < 0) {
    block_.clear();
    return false;
  }
  // A short read keeps the bytes it received; inBlock then refuses any request that reaches past
  // them.
  block_.truncate(got);
  blockPos_ = pos;
  return true;
}

bool TFileWindow::Read(int64_t pos, void* dst, int64_t n) {
  if (!Inside(pos, n)) return false;
  if (n == 0) return true;
  // Written as a subtraction so that the check cannot overflow; true when all n bytes lie inside
  // the block.
  auto inBlock = [&] { return blockPos_ >= 0 && pos >= blockPos_ && pos - blockPos_ <= block_.size() - n; };
  if (!inBlock()) {
    if (n > kBlockSize) {  // a large body: straight from the device
      if (!device_.seek(pos)) return false;
      return device_.read(static_cast<char*>(dst), n) == n;
    }
    // The new block starts at pos, so the second inBlock check fails only when the device
    // delivered fewer than n bytes.
    if (!LoadBlock(pos) || !inBlock()) return false;
  }
  std::memcpy(dst, block_.constData() + (pos - blockPos_), static_cast<size_t>(n));
  return true;
}

QByteArray TFileWindow::Bytes(int64_t pos, int64_t n) {
  if (pos < 0 || n <= 0 || pos >= size_) return {};
  n = std::min(n, size_ - pos);
  QByteArray out(n, Qt::Uninitialized);
  if (!Read(pos, out.data(), n)) return {};
  return out;
}

namespace {
template <int N>
bool Little(TFileWindow& w, int64_t pos, uint64_t& value) {
  unsigned char b[N];
  if (!w.Read(pos, b, N)) return false;
  value = 0;
  // Bytes are combined from the last to the first, so {0x34, 0x12} gives 0x1234.
  for (int i = N - 1; i >= 0; --i) value = (value << 8) | b[i];
  return true;
}
template <int N>
bool Big(TFileWindow& w, int64_t pos, uint64_t& value) {
  unsigned char b[N];
  if (!w.Read(pos, b, N)) return false;
  value = 0;
  for (int i = 0; i < N; ++i) value = (value << 8) | b[i];
  return true;
}
}  // namespace

bool TFileWindow::U16LE(int64_t pos, uint16_t& value) {
  uint64_t v = 0;
  if (!Little<2>(*this, pos, v)) return false;
  value = static_cast<uint16_t>(v);
  return true;
}
bool TFileWindow::U32LE(int64_t pos, uint32_t& value) {
  uint64_t v = 0;
  if (!Little<4>(*this, pos, v)) return false;
  value = static_cast<uint32_t>(v);
  return true;
}
bool TFileWindow::U64LE(int64_t pos, uint64_t& value) { return Little<8>(*this, pos, value); }
bool TFileWindow::U16BE(int64_t pos, uint16_t& value) {
  uint64_t v = 0;
  if (!Big<2>(*this, pos, v)) return false;
  value = static_cast<uint16_t>(v);
  return true;
}
bool TFileWindow::U32BE(int64_t pos, uint32_t& value) {
  uint64_t v = 0;
  if (!Big<4>(*this, pos, v)) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

QString ChunkIdText(const char* id) {
  QString s;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(id[i]);
    // Control bytes and bytes at or above 0x7F become '?', so a damaged id cannot put odd
    // characters into a trace line.
    s += (c >= 0x20 && c < 0x7F) ? QChar(char16_t{c}) : QChar(u'?');
  }
  return s;
}
