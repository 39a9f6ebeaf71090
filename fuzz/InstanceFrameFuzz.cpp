// Fuzzes the decoder of the single-instance hand-over frame. Whatever decodes must encode to
// the very same bytes, and the frame cut short or with a byte more must not decode.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/InstanceWire.h"

namespace {
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "instance_frame_fuzz: %s\n", what);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray frame(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QStringList args;
  QString workDir;
  if (!InstanceWire::DecodeInstanceFrame(frame, &args, &workDir)) return 0;

  if (InstanceWire::EncodeInstanceFrame(args, workDir) != frame) Fail("re-encoding gives other bytes");
  QStringList otherArgs;
  QString otherDir;
  if (InstanceWire::DecodeInstanceFrame(frame.chopped(1), &otherArgs, &otherDir)) Fail("a truncated frame decodes");
  if (InstanceWire::DecodeInstanceFrame(frame + '\0', &otherArgs, &otherDir)) Fail("a frame with a byte more decodes");
  return 0;
}
