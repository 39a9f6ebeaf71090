/*
 * Computes a disc's AccurateRip ids, builds its database path, parses the binary reply and matches
 * rip checksums against it; fetching goes through a blocking HTTP helper. The ids from
 * AccurateRipIdsOf feed both Path() and ParseAccurateRipReply. The parser rejects the whole reply
 * when any chunk's header ids differ. MatchAccurateRip then reads the parsed per-pressing tables
 * by track index.
 */
#include "cdaudio/AccurateRip.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {
constexpr qint64 kMaxReply = 1 << 20;  // a disc's file is a few hundred bytes per pressing

// Reads a little-endian 32-bit value at byte offset at; the caller checks the bounds. p[3] is
// widened first so the shift into the top bit stays unsigned.
uint32_t U32(const QByteArray& b, qsizetype at) {
  const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

QString TAccurateRipIds::Path() const {
  // The folders are Id1's lowest three hex digits, lowest first. For example, Id1 0x0001A2B3 with
  // 12 tracks gives "3/b/2/dBAR-012-0001a2b3-…".
  return QStringLiteral("%1/%2/%3/dBAR-%4-%5-%6-%7.bin")
      .arg(Id1 & 0xF, 0, 16)
      .arg(Id1 >> 4 & 0xF, 0, 16)
      .arg(Id1 >> 8 & 0xF, 0, 16)
      .arg(AudioTracks, 3, 10, QLatin1Char('0'))
      .arg(Id1, 8, 16, QLatin1Char('0'))
      .arg(Id2, 8, 16, QLatin1Char('0'))
      .arg(FreedbId, 8, 16, QLatin1Char('0'));
}

TAccurateRipIds AccurateRipIdsOf(const TCdDisc& disc) {
  TAccurateRipIds ids;
  ids.FreedbId = disc.FreedbId();
  int n = 0;
  int32_t end = disc.LeadOutLsn();
  for (const TCdTrack& t : disc.Tracks()) {
    if (!t.Audio) continue;
    ++n;
    // The unsigned sums wrap on overflow, and LSN 0 counts as 1 in Id2. Example: two audio tracks
    // at LSN 0 (1000 sectors) and 1000 (2000 sectors) end at 3000, so Id1 = 0+1000+3000 = 4000 and
    // Id2 = 1·1 + 1000·2 + 3000·3 = 11001.
    ids.Id1 += static_cast<uint32_t>(t.Lsn);
    ids.Id2 += static_cast<uint32_t>(std::max<int32_t>(t.Lsn, 1)) * static_cast<uint32_t>(n);
    end = t.Lsn + t.Sectors;  // the audio ends before a data session
  }
  ids.AudioTracks = n;
  ids.Id1 += static_cast<uint32_t>(end);
  ids.Id2 += static_cast<uint32_t>(end) * static_cast<uint32_t>(n + 1);
  return ids;
}

std::vector<std::vector<TAccurateRipEntry>> ParseAccurateRipReply(const QByteArray& reply, const TAccurateRipIds& ids,
                                                                  QString* error) {
  std::vector<std::vector<TAccurateRipEntry>> pressings;
  for (qsizetype at = 0; at < reply.size();) {
    // Each chunk is a 13-byte header followed by 9 bytes per track. The header holds a track-count
    // byte, then Id1, Id2 and the freedb id, little-endian.
    if (at + 13 > reply.size()) {
      *error = QStringLiteral("The AccurateRip reply is cut short.");
      return {};
    }
    const int tracks = static_cast<uchar>(reply[at]);
    if (tracks != ids.AudioTracks || U32(reply, at + 1) != ids.Id1 || U32(reply, at + 5) != ids.Id2 ||
        U32(reply, at + 9) != ids.FreedbId) {
      *error = QStringLiteral("The AccurateRip reply is about another disc.");
      return {};
    }
    at += 13;
    if (at + qsizetype{tracks} * 9 > reply.size()) {
      *error = QStringLiteral("The AccurateRip reply is cut short.");
      return {};
    }
    std::vector<TAccurateRipEntry> entries;
    // Each 9-byte track entry holds a confidence byte and then the CRC; its last four bytes are
    // skipped.
    for (int i = 0; i < tracks; ++i, at += 9) entries.push_back({U32(reply, at + 1), static_cast<uchar>(reply[at])});
    pressings.push_back(std::move(entries));
  }
  if (pressings.empty()) *error = QStringLiteral("The AccurateRip reply is empty.");
  return pressings;
}

TAccurateRipMatch MatchAccurateRip(const std::vector<std::vector<TAccurateRipEntry>>& pressings, int trackIndex, uint32_t v1,
                                   uint32_t v2) {
  TAccurateRipMatch m;
  for (const auto& entries : pressings) {
    // A pressing with no entry at trackIndex is passed over. Listed needs a non-zero confidence,
    // and Confidence is the highest among entries equal to v1 or v2.
    if (trackIndex < 0 || trackIndex >= static_cast<int>(entries.size())) continue;
    const TAccurateRipEntry& e = entries[static_cast<size_t>(trackIndex)];
    if (e.Confidence > 0) m.Listed = true;
    if (e.Crc == v1 || e.Crc == v2) m.Confidence = std::max(m.Confidence, e.Confidence);
  }
  return m;
}

TAccurateRipFetch AccurateRipOverHttp(const QString& server) {
  return [server](const QString& path, QString* error) -> QByteArray {
    // Each call makes its own manager and spins a local event loop until the reply finishes. It
    // therefore blocks its caller for up to the 15 s transfer time-out.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(server + path));
    request.setTransferTimeout(15000);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 got, qint64) {
      // Once more than the cap has arrived, the reply is aborted, so it ends with an error and an
      // empty body.
      if (got > kMaxReply) reply->abort();
    });
    loop.exec();
    QByteArray body;
    if (reply->error() == QNetworkReply::NoError) body = reply->readAll();
    else *error = reply->error() == QNetworkReply::ContentNotFoundError ? QStringLiteral("The disc is not in the AccurateRip database.")
                                                                          : reply->errorString();
    reply->deleteLater();
    return body.size() > kMaxReply ? QByteArray() : body;
  };
}
