// The freedb exchange against a loopback CDDB server: both transports, exact and inexact
// matches, the protocol level fallback and character sets, what the server may do wrong, and a
// terminate request while the server is silent.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "cdaudio/CddbEntry.h"
#include "cdaudio/CddbProtocol.h"
#include "cdaudio/SecretStore.h"
#include "core/Settings.h"
#include "support/CddbServer.h"
#include "support/TestSupport.h"

namespace {
using Table = TTestCddbServer::Table;

// A full read reply with CRLF line ends, comment lines that the parser must skip, UTF-8 names, an
// escaped newline in EXTD and an empty PLAYORDER.
const QByteArray kEntry =
    "210 rock 0012ab34 CD database entry follows (until terminating `.')\r\n"
    "# xmcd\r\n#\r\n# Track frame offsets:\r\n#\t150\r\n#\r\nDISCID=0012ab34\r\n"
    "DTITLE=Bj\xc3\xb6rk / D\xc3\xa9" "but\r\nDYEAR=93\r\nDGENRE=Pop\r\n"
    "TTITLE0=Human Behaviour\r\nTTITLE1=Guest / Duet\r\nEXTD=Line one\\nLine two\r\nEXTT0=A note\r\nPLAYORDER=\r\n.\r\n";

// These values appear on the wire as "cddb query 0012ab34 2 150 20000 600": disc ID, track count,
// each offset, then the disc's seconds.
TCDDBDataIn Disc() {
  TCDDBDataIn d;
  d.DiscId = 0x0012ab34;  // leading zeros must stay on the wire
  d.TrackCount = 2;
  d.TrackOffsets = {150, 20000};
  d.DiscSeconds = 600;
  d.FirstTrack = 1;
  return d;
}

// The user name holds a space, '&' and '+' so that each transport's encoding shows: cddbp sends
// the space as '_', and HTTP also percent-encodes the rest.
TQueryCDDB Query(const TTestCddbServer& server, bool http) {
  TQueryCDDB q;
  q.UseHTTP = http;
  q.SetServer(server.address());
  q.UserName = QStringLiteral("Jo Ann&Co+1");
  q.UserDomain = QStringLiteral("example.org");
  q.TimeoutMs = 2000;
  q.Discs.push_back(Disc());
  return q;
}

// Error returns the text of the last dialog shown, or an empty string when none was shown, which
// makes assertion messages show the client's report.
class CddbExchange : public ::testing::Test {
 protected:
  QString Error() const { return dialogs->asked.empty() ? QString() : dialogs->asked.back().text; }
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
};
}  // namespace

TEST_F(CddbExchange, ExactMatchOverCddbpReadsTheEntryInUtf8) {
  TTestCddbServer server({}, {{QStringLiteral("cddb query"), "200 rock 0012ab34 Bj\xc3\xb6rk / D\xc3\xa9" "but\r\n"},
                              {QStringLiteral("cddb read rock 0012ab34"), kEntry}});
  TQueryCDDB q = Query(server, false);
  ASSERT_EQ(RunQuery(q), 0) << Error().toStdString();
  // The client greets, asks for level 6, queries, reads the one exact match, and quits in that
  // order; the space in the user name went out as '_'.
  EXPECT_EQ(server.commands(), (QStringList{QStringLiteral("cddb hello Jo_Ann&Co+1 example.org Cadenzo 1.4.1"),
                                            QStringLiteral("proto 6"), QStringLiteral("cddb query 0012ab34 2 150 20000 600"),
                                            QStringLiteral("cddb read rock 0012ab34"), QStringLiteral("quit")}));
  ASSERT_EQ(q.Discs[0].Matches.size(), 1u);
  const TCDDBDataOut& m = q.Discs[0].Matches[0];
  EXPECT_EQ(m.DiscId, 0x0012ab34u);
  EXPECT_EQ(m.AlbumArtist, QStringLiteral("Björk"));
  EXPECT_EQ(m.Album, QStringLiteral("Début"));
  EXPECT_EQ(m.Year, 1993);
  // Track 0 has no " / ", so its artist stays empty; track 1 splits into artist "Guest" and title
  // "Duet".
  EXPECT_EQ(m.TrackArtists, (QStringList{QString(), QStringLiteral("Guest")}));
  EXPECT_EQ(m.TrackTitles, (QStringList{QStringLiteral("Human Behaviour"), QStringLiteral("Duet")}));
  // The escaped \n in EXTD becomes CRLF.
  EXPECT_EQ(m.ExtendedData, QStringLiteral("Line one\r\nLine two"));
  // The stored entry starts at the entry's first line, without the 210 status line.
  EXPECT_TRUE(m.Entry.startsWith(QStringLiteral("# xmcd")));
  EXPECT_TRUE(dialogs->asked.empty());
}

// The server refuses level 6, so the client falls back to "proto 5", and at that level the reply
// bytes are read as Latin-1.
TEST_F(CddbExchange, InexactMatchesFromALevel5ServerAreLatin1) {
  TTestCddbServer::Options o;
  o.refuseLevel6 = true;
  TTestCddbServer server(o, {{QStringLiteral("cddb query"),
                              "211 Found inexact matches, list follows (until terminating `.')\r\n"
                              "rock 0012ab34 Mot\xf6rhead / Ace\r\nmisc 0012ab35 Other / Disc\r\n.\r\n"},
                             {QStringLiteral("cddb read rock"), "210 rock 0012ab34 entry\r\nDTITLE=Mot\xf6rhead / Ace\r\n.\r\n"},
                             {QStringLiteral("cddb read misc"), "401 misc 0012ab35 No such CD entry in database.\r\n"}});
  TQueryCDDB q = Query(server, false);
  ASSERT_EQ(RunQuery(q), 0) << Error().toStdString();
  EXPECT_TRUE(server.commands().contains(QStringLiteral("proto 5")));
  ASSERT_EQ(q.Discs[0].Matches.size(), 2u);
  EXPECT_EQ(q.Discs[0].Matches[0].DTitle, QStringLiteral("Motörhead / Ace"));
  EXPECT_EQ(q.Discs[0].Matches[0].AlbumArtist, QStringLiteral("Motörhead"));
  // A match whose read failed is still kept in the list with its category.
  EXPECT_EQ(q.Discs[0].Matches[1].Category, QStringLiteral("misc"));
  EXPECT_TRUE(q.Discs[0].Matches[1].Entry.isEmpty());  // 401 leaves the match without entry
}

// A level-6 reply that is not valid UTF-8 is decoded as Latin-1 instead of failing.
TEST_F(CddbExchange, Level6ReplyThatIsNotUtf8IsReadAsLatin1) {
  TTestCddbServer server({}, {{QStringLiteral("cddb query"), "200 rock 0012ab34 Caf\xe9 / Cr\xe8me\r\n"},
                              {QStringLiteral("cddb read"), "210 rock 0012ab34\r\nDTITLE=Caf\xe9 / Cr\xe8me\r\n.\r\n"}});
  TQueryCDDB q = Query(server, false);
  ASSERT_EQ(RunQuery(q), 0);
  EXPECT_EQ(q.Discs[0].Matches[0].Album, QStringLiteral("Crème"));
  // DecodeCddbText takes the protocol level: at 6 the bytes are UTF-8 and make one 'é'; at 5 they
  // are Latin-1 and become two separate characters.
  EXPECT_EQ(DecodeCddbText("Caf\xc3\xa9", 6), QStringLiteral("Café"));
  EXPECT_EQ(DecodeCddbText("Caf\xc3\xa9", 5), QString::fromLatin1("Caf\xc3\xa9"));
}

// Every disc in the batch is queried even after a miss: both discs are sent, and the first one
// keeps no matches.
TEST_F(CddbExchange, NoMatchLeavesTheDiscEmptyAndGoesOn) {
  TTestCddbServer server({}, {{QStringLiteral("cddb query"), "202 No match for disc ID 0012ab34.\r\n"}});
  TQueryCDDB q = Query(server, false);
  q.Discs.push_back(Disc());
  EXPECT_EQ(RunQuery(q), 0);
  EXPECT_TRUE(q.Discs[0].Matches.empty());
  EXPECT_EQ(server.commands().count(QStringLiteral("cddb query 0012ab34 2 150 20000 600")), 2);
}

TEST_F(CddbExchange, FailuresAreReportedWithTheirReason) {
  // A 5000-character status line and a reply of 20000 lines of 77 bytes each, about 1.5 million
  // bytes, test the line and reply size limits.
  const QByteArray longLine = "200 rock 0012ab34 " + QByteArray(5000, 'x') + "\r\n";
  QByteArray huge = "210 rock 0012ab34 entry\r\n";
  for (int i = 0; i < 20000; ++i) huge += "EXTD=" + QByteArray(70, 'y') + "\r\n";
  huge += ".\r\n";
  // Each case gives only the reply that fails; an empty field leaves the server's default greeting
  // or an unanswered command.
  const struct {
    const char* name;
    QByteArray greeting, query, read;
    QString reason;
  } cases[] = {
      {"server busy", "433 No connections allowed: system load too high\r\n", {}, {}, QStringLiteral("433 No connections allowed")},
      {"no handshake", {}, "409 No handshake\r\n", {}, QStringLiteral("409 No handshake")},
      {"not a code", {}, "2x0 rock 0012ab34 t\r\n", {}, QStringLiteral("2x0 rock")},
      {"long line", {}, longLine, {}, TooLongLineText()},
      {"huge entry", {}, "200 rock 0012ab34 t\r\n", huge, TooLargeReplyText()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestCddbServer::Options o;
    // A custom greeting replaces the default one only when the case gives one.
    if (!c.greeting.isEmpty()) o.greeting = c.greeting;
    TTestCddbServer server(o, {{QStringLiteral("cddb query"), c.query}, {QStringLiteral("cddb read"), c.read}});
    TQueryCDDB q = Query(server, false);
    // Cleared so that Error() reads this case's message and not one left from an earlier case.
    dialogs->asked.clear();
    EXPECT_EQ(RunQuery(q), -1);
    // The message shown is a fixed prefix followed by the server's own line or the limit text.
    EXPECT_TRUE(Error().startsWith(QStringLiteral("There was an error while connecting to FreeDB: ") + c.reason))
        << Error().toStdString();
  }
}

TEST_F(CddbExchange, SilentServerTimesOutAndATerminateRequestBreaksTheWait) {
  TTestCddbServer::Options o;
  o.silentAfter = 2;  // hello and proto are answered, the query is not
  TTestCddbServer server(o, {});
  TQueryCDDB q = Query(server, false);
  // Hello and proto are answered, so this 300 ms time-out runs out only while the client waits for
  // the query reply.
  q.TimeoutMs = 300;
  EXPECT_EQ(RunQuery(q), -1);
  // The time-out is checked through LastError, not through a dialog.
  EXPECT_EQ(q.LastError, QStringLiteral("Time-out error occured while connecting to Freedb."));

  TTestCddbServer server2(o, {});
  TQueryCDDB q2 = Query(server2, false);
  // With a 60 s time-out, only StopRequested can end the wait. It turns true after 300 ms, and the
  // elapsed check under 5 s shows that the wait was broken and did not run out.
  q2.TimeoutMs = 60000;
  QElapsedTimer clock;
  clock.start();
  q2.StopRequested = [&] { return clock.elapsed() > 300; };
  EXPECT_EQ(RunQuery(q2), -1);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(Error(), QStringLiteral("There was an error while connecting to FreeDB: User break."));
}

TEST_F(CddbExchange, HttpEncodesFieldsAndFallsBackToLevel5) {
  TTestCddbServer::Options o;
  o.mode = TTestCddbServer::Mode::Http;
  o.refuseLevel6 = true;
  TTestCddbServer server(o, {{QStringLiteral("cddb query"), "200 rock 0012ab34 Caf\xe9 / Disc\r\n"},
                             {QStringLiteral("cddb read"), kEntry}});
  TQueryCDDB q = Query(server, true);
  // '=' and 'ü' are added, so each reserved character and a non-ASCII one go through the URL
  // encoding.
  q.UserName = QStringLiteral("Jo Ann&Co+1=ü");
  ASSERT_EQ(RunQuery(q), 0) << Error().toStdString();
  // Each command went once at level 6 (refused) and once at 5; the server decoded every field.
  EXPECT_EQ(server.commands().count(QStringLiteral("cddb query 0012ab34 2 150 20000 600")), 2);
  EXPECT_TRUE(server.commands().contains(QStringLiteral("cddb read rock 0012ab34")));
  // The server's decoded hello has the space as '_' and 'ü' intact.
  EXPECT_EQ(server.hellos().value(0), QStringLiteral("Jo_Ann&Co+1=ü example.org Cadenzo 1.4.1"));
  // In the raw request '&', '+' and '=' are percent-encoded, 'ü' is sent as its UTF-8 bytes, and
  // the space before the domain is '+'.
  EXPECT_TRUE(server.requests().value(0).contains("hello=Jo_Ann%26Co%2B1%3D%C3%BC+example.org"));
  // The query reply is decoded at level 5, so the Latin-1 byte is read as 'é'.
  EXPECT_EQ(q.Discs[0].Matches[0].DTitle, QStringLiteral("Café / Disc"));
}

namespace {
// An in-memory secret store: Read gives nullopt for an unknown key, and Write always succeeds and
// leaves the error text alone.
class FakeSecrets : public TSecretStore {
 public:
  std::optional<QString> Read(const QString& key) override {
    return values.contains(key) ? std::optional<QString>(values.value(key)) : std::nullopt;
  }
  bool Write(const QString& key, const QString& value, QString*) override {
    values[key] = value;
    return true;
  }
  QMap<QString, QString> values;
};
}  // namespace

TEST_F(CddbExchange, HttpProxyGetsThePasswordFromTheSecretStore) {
  TempHome home;
  auto secrets = std::make_shared<FakeSecrets>();
  // Installs the fake store for this test; it is removed again at the end, together with the
  // settings.
  SetSecretStore(secrets);
  // The password holds a colon, so the proxy's expected "user:password" string has two colons.
  ASSERT_TRUE(SecretStore()->Write(ProxyPasswordKey(), QStringLiteral("s3cr:t"), nullptr));
  TTestCddbServer::Options o;
  o.mode = TTestCddbServer::Mode::Http;
  o.proxyAuth = "proxyuser:s3cr:t";
  TTestCddbServer proxy(o, {{QStringLiteral("cddb query"), "202 No match\r\n"}});
  EditSettings([&](TSettingsValues& v) {
    // The ".invalid" domain never resolves, so the query can only get through by way of the proxy.
    v.FreedbServerName = QStringLiteral("cddb.invalid");
    v.FreedbUseHTTP = true;
    v.UseProxy = true;
    v.ProxyServer = QStringLiteral("127.0.0.1");
    v.ProxyPort = proxy.port();
    v.ProxyUsername = QStringLiteral("proxyuser");
  });
  std::unique_ptr<TQueryCDDB> q = TQueryCDDB::FromSettings();
  q->Discs.push_back(Disc());
  // Settings with HTTP on give port 80.
  EXPECT_EQ(q->Port, 80);
  EXPECT_EQ(RunQuery(*q), 0) << Error().toStdString();
  ASSERT_FALSE(proxy.requests().isEmpty());
  // Through a proxy the request line carries the absolute URL, built from the server name and port
  // and then the encoded command.
  EXPECT_TRUE(proxy.requests().last().startsWith("GET http://cddb.invalid:80/~cddb/cddb.cgi?cmd=cddb+query+0012ab34"));
  // The password is read from the secret store and is not written into the settings file.
  EXPECT_FALSE(ReadAll(home.file(QStringLiteral("Cadenzo.ini"))).contains("s3cr"));
  SetSecretStore(nullptr);
  ResetSettings();
}

TEST(XmcdEntry, FieldsOfAnEntry) {
  const struct { const char* lines; const char* field; const char* want; } cases[] = {
      {"DYEAR=98", "year", "1998"},
      {"DYEAR=05", "year", "2005"},
      {"DYEAR=", "year", "-1"},
      {"DYEAR=1977", "year", "1977"},
      {"TTITLE3=A / B", "track 3", "A|B"},
      {"TTITLE0=Very long ti\nTTITLE0=tle", "track 0", "|Very long title"},
      {"TTITLE150=Far", "track 99", "|Far"},
      {"EXTT1=a\\\\b\\tc\\xd", "ext 1", "a\\b\tc\\xd"},
      {"DTITLE=Only one title", "disc", "Only one title|Only one title"},
      {"DTITLE=A / B\n\nDTITLE=ignored after the blank line", "disc", "A|B"},
  };
  for (const auto& c : cases) {
    TCDDBDataOut m;
    // Each case's lines follow an "# xmcd" header.
    m.Entry = QStringLiteral("# xmcd\n") + QString::fromUtf8(c.lines);
    ParseXmcdEntry(m);
    const QString field = QString::fromUtf8(c.field);
    QString got;
    if (field == QLatin1String("year")) got = QString::number(m.Year);
    else if (field == QLatin1String("disc")) got = m.AlbumArtist + QLatin1Char('|') + m.Album;
    else if (field.startsWith(QLatin1String("track"))) {
      // "track 3".mid(6) is "3", the slot that is checked.
      const int j = field.mid(6).toInt();
      // The case expects exactly j+1 track slots; any other count reads "no slot" instead of
      // indexing out of range.
      got = m.TrackCount == j + 1 ? m.TrackArtists[j] + QLatin1Char('|') + m.TrackTitles[j] : QStringLiteral("no slot");
    } else got = m.TrackExtended.value(field.mid(4).toInt());
    EXPECT_EQ(got, QString::fromUtf8(c.want)) << c.lines;
  }
}
