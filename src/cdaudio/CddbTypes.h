#pragma once
// The data of one freedb look-up: the discs asked for (TCDDBDataIn), the matches the server
// gave for each (TCDDBDataOut), and the look-up itself with its connection settings
// (TQueryCDDB).
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// One freedb match.
struct TCDDBDataOut {
  QString Category;
  quint32 DiscId = 0;
  QString DTitle;        // the title line of the query reply
  QString Entry;         // the database entry as received (stored in Medias.CDDBQueryResult)
  QString AlbumArtist;   // from DTITLE
  QString Album;
  QString ExtendedData;  // EXTD, unescaped
  int TrackCount = 0;    // highest TTITLE/EXTT index + 1, at most 100
  QStringList TrackArtists;   // empty: the disc artist
  QStringList TrackTitles;
  QStringList TrackExtended;  // EXTT, unescaped
  int Year = -1;
  QString Genre;
};

// One disc to look up.
struct TCDDBDataIn {
  quint32 DiscId = 0;
  qint32 SerialNumber = 0;   // key of the CD title file section
  int TrackCount = 0;
  std::vector<quint32> TrackOffsets;  // frames, in track order
  int DiscSeconds = 0;       // lead-out frames / 75
  int FirstTrack = 0;
  int IDMedia = -1;          // -1: not a library media
  QString Label;
  std::vector<TCDDBDataOut> Matches;
  int ChosenMatch = 0;       // negative: apply nothing

  QString ShownLabel() const { return Label.isEmpty() ? QStringLiteral("Audio CD") : Label; }
};

// A reply's code: class = first digit, code = the three digits; -1 when not digits.
struct TCddbCode {
  int Class = -1;
  int Second = -1;
  int Third = -1;
  int Code = -1;
};
TCddbCode ParseCddbCode(const QString& reply);

// One look-up.
struct TQueryCDDB {
  static constexpr int kDefaultCddbpPort = 8880;
  static constexpr int kDefaultHttpPort = 80;

  std::vector<TCDDBDataIn> Discs;
  QString UserName = QStringLiteral("anonymous");
  QString UserDomain;
  QString ClientName = QStringLiteral("Cadenzo");
  QString ClientVersion = QStringLiteral("1.4.1");
  bool UseHTTP = false;
  QString Server;            // host
  int Port = kDefaultCddbpPort;
  QString HttpPath = QStringLiteral("/~cddb/cddb.cgi");
  int ProtocolLevel = 6;     // asked first; 5 (Latin-1) when the server refuses it
  bool UseProxy = false;
  QString ProxyServer;
  int ProxyPort = 80;
  QString ProxyUser;
  QString ProxyPassword;
  int TimeoutMs = 30000;     // per reply line (CDDBP) or per request (HTTP)

  // Last exchange.
  QString ReplyText;
  TCddbCode Reply;
  QString LastError;
  bool Error = false;
  QByteArray HttpBody;

  // Asked before every reply read, disc and match; empty: the worker thread's terminate request.
  std::function<bool()> StopRequested;
  bool ShouldStop() const;

  // A look-up with the settings "FreedbSettings" and "Proxy" (the proxy password from the
  // secret store). ServerName may carry a port: "host:port".
  static std::unique_ptr<TQueryCDDB> FromSettings();
  // Sets Server and Port from "host" or "host:port" (the transport's port when none).
  void SetServer(const QString& hostAndPort);
};
