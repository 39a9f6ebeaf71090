#pragma once
// A disc image made at test time: audio tracks of sox tones (each a little different) and
// optionally a data track, written as one BIN file with a CUE sheet (and its CD-Text), so
// libcdio opens it as it opens a drive. The audio tracks' samples are kept for comparisons.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "formats/TagFixtures.h"
#include "support/TestSupport.h"

namespace cdtest {
constexpr int kSectorBytes = 2352;

struct TImageTrack {
  double seconds = 2;       // audio length (the data track: its size)
  bool data = false;
  QString title, performer;
};

inline TImageTrack Audio(double seconds, const QString& title = {}, const QString& performer = {}) {
  TImageTrack t;
  t.seconds = seconds;
  t.title = title;
  t.performer = performer;
  return t;
}
inline TImageTrack Data(double seconds) {
  TImageTrack t;
  t.seconds = seconds;
  t.data = true;
  return t;
}

struct TImage {
  QString cue;
  std::vector<QByteArray> audio;  // the PCM of each audio track, whole sectors
  std::vector<int> lsn;           // each track's first sector
};

inline QByteArray SectorPadded(QByteArray pcm) {
  pcm.append(QByteArray((kSectorBytes - pcm.size() % kSectorBytes) % kSectorBytes, '\0'));
  return pcm;
}

inline QString Msf(int sectors) {
  return QStringLiteral("%1:%2:%3").arg(sectors / 4500, 2, 10, QLatin1Char('0')).arg(sectors / 75 % 60, 2, 10, QLatin1Char('0'))
      .arg(sectors % 75, 2, 10, QLatin1Char('0'));
}

// The image in folder: tracks numbered from firstTrack; a data track after audio tracks comes
// after an Enhanced CD's 11,400-sector session gap.
inline TImage MakeImage(const QString& folder, const std::vector<TImageTrack>& tracks, int firstTrack = 1,
                        const QString& album = {}, const QString& albumPerformer = {}) {
  TImage image;
  QByteArray bin;
  QString cue;
  if (!albumPerformer.isEmpty()) cue += QStringLiteral("PERFORMER \"%1\"\n").arg(albumPerformer);
  if (!album.isEmpty()) cue += QStringLiteral("TITLE \"%1\"\n").arg(album);
  cue += QStringLiteral("FILE \"disc.bin\" BINARY\n");
  int number = firstTrack;
  for (size_t i = 0; i < tracks.size(); ++i, ++number) {
    const TImageTrack& t = tracks[i];
    QByteArray body;
    if (t.data) {
      if (i > 0 && !tracks[i - 1].data) bin.append(QByteArray(11400 * kSectorBytes, '\0'));
      body = QByteArray(static_cast<qsizetype>(t.seconds * 75) * kSectorBytes, '\x5a');
    } else {
      const QString raw = folder + QStringLiteral("/t%1.raw").arg(number);
      tagtest::Run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                           QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                                           QStringLiteral("signed"), QStringLiteral("-t"), QStringLiteral("raw"), raw,
                                           QStringLiteral("synth"), QString::number(t.seconds), QStringLiteral("sine"),
                                           QString::number(300 + 110 * number), QStringLiteral("vol"), QStringLiteral("0.5")});
      body = SectorPadded(ReadAll(raw));
      image.audio.push_back(body);
    }
    image.lsn.push_back(static_cast<int>(bin.size() / kSectorBytes));
    cue += QStringLiteral("  TRACK %1 %2\n").arg(number, 2, 10, QLatin1Char('0')).arg(t.data ? QStringLiteral("MODE1/2352") : QStringLiteral("AUDIO"));
    if (!t.title.isEmpty()) cue += QStringLiteral("    TITLE \"%1\"\n").arg(t.title);
    if (!t.performer.isEmpty()) cue += QStringLiteral("    PERFORMER \"%1\"\n").arg(t.performer);
    cue += QStringLiteral("    INDEX 01 %1\n").arg(Msf(image.lsn.back()));
    bin.append(body);
  }
  WriteAll(folder + QStringLiteral("/disc.bin"), bin);
  image.cue = folder + QStringLiteral("/disc.cue");
  WriteAll(image.cue, cue.toUtf8());
  return image;
}
}  // namespace cdtest
