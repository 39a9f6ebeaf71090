#pragma once
// The AccurateRip database: the checksums other people's rips of the same pressing produced.
// A disc is looked up by its AccurateRip ids (from the audio tracks' positions and the freedb
// id); the reply lists, per pressing, each track's checksum with how many rips agreed on it.
// A rip's v1 or v2 checksum found there with a confidence of one or more is an accurate rip.
//
// The network is behind TAccurateRipFetch so tests give a recorded reply.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "scanning/CdDisc.h"

struct TAccurateRipIds {
  uint32_t Id1 = 0, Id2 = 0, FreedbId = 0;
  int AudioTracks = 0;
  // The database file of the disc ("dBAR-ttt-id1-id2-cddb.bin" below three folder levels).
  QString Path() const;
};
TAccurateRipIds AccurateRipIdsOf(const TCdDisc& disc);

// One pressing's checksums in the reply: per audio track its checksum and confidence.
struct TAccurateRipEntry {
  uint32_t Crc = 0;
  int Confidence = 0;
};
// The reply parsed: for each pressing the tracks' entries; empty (with *error) when the reply
// is not a database file of that disc.
std::vector<std::vector<TAccurateRipEntry>> ParseAccurateRipReply(const QByteArray& reply, const TAccurateRipIds& ids,
                                                                  QString* error);

// What the database says of one ripped track: the highest confidence of an entry that equals
// its v1 or v2 checksum (0: not found), and whether any pressing has the track at all.
struct TAccurateRipMatch {
  int Confidence = 0;
  bool Listed = false;
};
TAccurateRipMatch MatchAccurateRip(const std::vector<std::vector<TAccurateRipEntry>>& pressings, int trackIndex,
                                   uint32_t v1, uint32_t v2);

// Fetches a database path from the AccurateRip server (HTTP): the body, or empty with *error
// (not found, no network, a time-out). Replies are capped in size.
using TAccurateRipFetch = std::function<QByteArray(const QString& path, QString* error)>;
TAccurateRipFetch AccurateRipOverHttp(const QString& server = QStringLiteral("http://www.accuraterip.com/accuraterip/"));
