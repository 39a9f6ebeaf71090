// WAV through the program's wave writer.
#include "cdaudio/EncodeRun.h"
#include "cdaudio/Encoders.h"
#include "formats/WAVWriter.h"

TEncodeResult EncodeWAV(TPcmSource& source, const QString& target, const TWAVSettings& settings,
                        const TEncodeControl& control, QString* error) {
  // Modes 1 and 2 set the source's output channels before Open takes the header values from
  // source.Channels(); any other mode leaves the source's channels as they are.
  if (settings.WAVMode == 1 || settings.WAVMode == 2) source.SetOutChannels(settings.WAVMode);
  TWAVWriter file;  // removes the file unless finished
  if (!file.Open(target, static_cast<uint32_t>(source.SampleRate()), static_cast<uint16_t>(source.Channels()),
                 static_cast<uint16_t>(source.BitsPerSample())))
    return EncodeFailure(erFailed, file.Error(), error);
  TEncodeReader reader(source, control, source.TotalSamples());
  for (;;) {
    int bytes = 0;
    const char* data = nullptr;
    // Cancellation and read failure are checked before End, and End leaves the loop without
    // writing, so only Block steps reach Write.
    const TEncodeReader::Step step = reader.Next(bytes, data);
    if (step == TEncodeReader::Cancelled) return erCancelled;
    if (step == TEncodeReader::Failed) return EncodeFailure(erFailed, reader.Error(), error);
    if (step == TEncodeReader::End) break;
    if (!file.Write(data, bytes)) return EncodeFailure(erFailed, file.Error(), error);
  }
  if (!file.Finish()) return EncodeFailure(erFailed, file.Error(), error);
  return erOk;
}
