// freedb look-up benchmark: one disc of N tracks (default 20) looked up end to end against a
// loopback CDDB server in this process — connect, greeting, hello, protocol level, query with
// three inexact matches, read of one match's entry (N titles and extended texts), quit — over
// CDDBP and over HTTP (one request per command). Median of 20 runs each, in milliseconds.
// Usage: freedb_bench [tracks]
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "cdaudio/CddbProtocol.h"
#include "support/CddbServer.h"

namespace {
QByteArray Entry(int tracks) {
  QByteArray e = "210 rock 0012ab34 CD database entry follows (until terminating `.')\r\n# xmcd\r\n";
  for (int t = 0; t < tracks; ++t) e += "#\t" + QByteArray::number(150 + t * 20000) + "\r\n";
  e += "DISCID=0012ab34\r\nDTITLE=Bench Artist / Bench Album\r\nDYEAR=2001\r\nDGENRE=Rock\r\n";
  for (int t = 0; t < tracks; ++t) e += "TTITLE" + QByteArray::number(t) + "=Track number " + QByteArray::number(t) + "\r\n";
  e += "EXTD=Bench\\ndisc\r\n";
  for (int t = 0; t < tracks; ++t) e += "EXTT" + QByteArray::number(t) + "=Notes on track " + QByteArray::number(t) + "\r\n";
  return e + "PLAYORDER=\r\n.\r\n";
}

double MedianMs(bool http, int tracks) {
  TTestCddbServer::Options o;
  o.mode = http ? TTestCddbServer::Mode::Http : TTestCddbServer::Mode::Cddbp;
  const QByteArray list = "211 Found inexact matches, list follows (until terminating `.')\r\n"
                          "rock 0012ab34 Bench Artist / Bench Album\r\n.\r\n";
  TTestCddbServer server(o, {{QStringLiteral("cddb query"), list}, {QStringLiteral("cddb read rock 0012ab34"), Entry(tracks)}});
  std::vector<double> ms;
  for (int run = 0; run < 20; ++run) {
    TQueryCDDB q;
    q.UseHTTP = http;
    q.SetServer(server.address());
    TCDDBDataIn disc;
    disc.DiscId = 0x0012ab34;
    disc.TrackCount = tracks;
    for (int t = 0; t < tracks; ++t) disc.TrackOffsets.push_back(static_cast<quint32>(150 + t * 20000));
    disc.DiscSeconds = tracks * 270;
    q.Discs.push_back(disc);
    const auto a = std::chrono::steady_clock::now();
    const int result = RunQuery(q);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    if (result != 0 || q.Discs[0].Matches.empty() || q.Discs[0].Matches[0].TrackCount != tracks) {
      std::fprintf(stderr, "look-up failed: %s\n", qPrintable(q.LastError));
      return -1;
    }
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int tracks = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 99) : 20;
  for (bool http : {false, true}) {
    const double ms = MedianMs(http, tracks);
    if (ms < 0) return 1;
    std::printf("freedb look-up over %s (query + read of one match, %d tracks, loopback): %.1f ms (median of 20)\n",
                http ? "HTTP" : "CDDBP", tracks, ms);
  }
  return 0;
}
