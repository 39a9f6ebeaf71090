// The list of every node kind, run against a real library whose names, album titles and folder
// paths hold apostrophes: each kind lists exactly its tracks and its statement carries no value.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <set>
#include <gtest/gtest.h>

#include "core/FileNames.h"
#include "library/Lists.h"
#include "library/SongRows.h"
#include "navigation/TrackQueries.h"
#include "TrackFixture.h"

namespace {
class TrackQueries : public TrackLibrary {
 protected:
  // Runs the node's query through LoadNodeTracks with a stop check that never asks to stop, and
  // sorts the titles so results compare regardless of query order.
  QStringList Titles(const TMusicTreeData& node) {
    QStringList titles;
    LoadNodeTracks(NodeQuery(node), [&](TSongRef s) { titles << s->SongTitle; }, [] { return false; });
    titles.sort();
    return titles;
  }
  // Only the kind is set; each case fills the fields its kind reads.
  static TMusicTreeData Node(int kind) {
    TMusicTreeData d;
    d.Kind = kind;
    return d;
  }
};
}  // namespace

TEST_F(TrackQueries, EveryKindListsItsTracksWithBoundValues) {
  const QString rock = QStringLiteral("Rock 'n' Roll");
  // a: year 1987, genre 17, rating 80, order 0; b below: 1989, genre 17, rating 100, order 1, one
  // folder deeper.
  const int a = Track(QStringLiteral("Don't Stop"), QStringLiteral("Guns N' Roses"), QStringLiteral("Appetite's End"),
                       QStringLiteral(":/Music/O'Brien's/Don't Stop.mp3"), 1987, 17, 80, 0);
  const int b = Track(QStringLiteral("it's late"), QStringLiteral("Guns N' Roses"), QStringLiteral("Appetite's End"),
                       QStringLiteral(":/Music/O'Brien's/sub/it's late.mp3"), 1989, 17, 100, 1);
  const int c = Track(QStringLiteral("Élan"), QStringLiteral("Björk"), QStringLiteral("Post"),
                       QStringLiteral(":/Music/Other/Élan.mp3"), 1995, 13);
  // The untitled track sits in a folder whose name starts like O'Brien's but goes on, so a folder
  // listing has to keep it out even though the path begins the same.
  Track(QString(), QString(), QString(), QStringLiteral(":/Music/O'Brien'sX/x.mp3"));
  // Lower-case title and folder: the medium is case-sensitive, so folder nodes under ':/Music/'
  // exclude it, while the title letter and duplicate title cases include it.
  Track(QStringLiteral("don't stop"), QStringLiteral("Guns N' Roses"), rock, QStringLiteral(":/music/O'Brien's/lower.mp3"), 2001);
  // Two albums of one name under different album artists: a multiple-artist album.
  Track(QStringLiteral("Hit 1"), QStringLiteral("Ann"), QStringLiteral("Hits '99"), QStringLiteral(":/h/1.mp3"));
  Track(QStringLiteral("Hit 2"), QStringLiteral("Bob"), QStringLiteral("Hits '99"), QStringLiteral(":/h/2.mp3"));
  // a and b get the same signature, the one the duplicate group case uses.
  ExecuteString(QStringLiteral("UPDATE Songs SET SignType = 2, SignPart1 = 1, SignPart2 = -2, SignPart3 = 3, SignPart4 = 4 WHERE ID IN (?, ?)"), {a, b});
  // c is the only track that should show in the virtual CD list, and a in the queue-artist and
  // previews-album lists.
  ExecuteString(QStringLiteral("UPDATE Songs SET CacheStatus = 1 WHERE ID = ?"), {c});
  ExecuteString(QStringLiteral("UPDATE Songs SET CacheStatus = 2, PreviewState = 1 WHERE ID = ?"), {a});
  // The tempo value name holds apostrophes too; a and b both get it.
  const int tempo = ValueList(vlTempo)->FindOrAdd(QStringLiteral("Slow 'n' low"));
  ExecuteString(QStringLiteral("INSERT INTO AddSongInfoInt (IdSong, DataType, IntData) VALUES (?, 10101, ?)"), {a, tempo});
  // b gets rows of three more data types, so it is left out of the unclassified and unknown-mood
  // lists, while a, which has the tempo row only, stays in them.
  for (const int type : {10102, 10103, 10104})
    ExecuteString(QStringLiteral("INSERT INTO AddSongInfoInt (IdSong, DataType, IntData) VALUES (?, ?, 1)"), {b, type});
  ExecuteString(QStringLiteral("INSERT INTO AddSongInfoInt (IdSong, DataType, IntData) VALUES (?, 10101, ?)"), {b, tempo});

  const int guns = FindOrCreateArtist(QStringLiteral("Guns N' Roses"), false);
  const int appetite = FindOrCreateAlbum(guns, QStringLiteral("Appetite's End"), false);
  const QString dont = QStringLiteral("Don't Stop"), late = QStringLiteral("it's late"), elan = QStringLiteral("Élan"),
                lower = QStringLiteral("don't stop"), h1 = QStringLiteral("Hit 1"), h2 = QStringLiteral("Hit 2");
  // The empty title belongs to the untitled track; sorted, it comes first.
  const QStringList all{QString(), dont, h1, h2, late, lower, elan};

  struct Case {
    const char* name;
    TMusicTreeData node;
    QStringList expected;
  };
  std::vector<Case> cases;
  // Expected titles are sorted here to match the sorted output of Titles.
  const auto add = [&](const char* name, int kind, QStringList expected, const std::function<void(TMusicTreeData&)>& set = {}) {
    TMusicTreeData d = Node(kind);
    if (set) set(d);
    expected.sort();
    cases.push_back({name, d, expected});
  };
  add("artist root", nkArtistRoot, all);
  add("title root", nkTitleRoot, all);
  add("artist", nkArtist, {dont, late, lower}, [&](auto& d) { d.IDArtist = guns; });
  add("album", nkAlbum, {dont, late}, [&](auto& d) { d.IDAlbum = appetite; });
  add("genre", nkGenre, {dont, late}, [](auto& d) { d.IDGenre = 17; });
  add("genre artist", nkGenreArtist, {dont, late}, [&](auto& d) { d.IDGenre = 17; d.IDArtist = guns; });
  add("decade", nkDecade, {dont, late}, [](auto& d) { d.Year = 1980; });
  add("year", nkYearValue, {dont}, [](auto& d) { d.Year = 1987; });
  add("letter D (any case)", nkTitleLetter, {dont, lower}, [](auto& d) { d.Letter = u'D'; });
  add("letter I of a lower-case title", nkTitleLetter, {late}, [](auto& d) { d.Letter = u'I'; });
  add("accented letter", nkTitleLetter, {elan}, [](auto& d) { d.Letter = 0xC9; });
  // ListType 8 picks a (rating 80) and 10 picks b (rating 100); -1 picks the tracks stored with
  // Track's default rating -1.
  add("rating 4 stars", nkRatingValue, {dont}, [](auto& d) { d.ListType = 8; });
  add("rating 5 stars", nkRatingValue, {late}, [](auto& d) { d.ListType = 10; });
  add("unknown rating", nkRatingValue, {QString(), h1, h2, lower, elan}, [](auto& d) { d.ListType = -1; });
  add("classification value", nkClassificationItem, {dont, late}, [&](auto& d) { d.ListType = vlTempo; d.ListItemID = tempo; });
  add("unknown mood", nkUnclassifiedType, {QString(), dont, h1, h2, lower, elan}, [](auto& d) { d.ListType = vlMood; });
  add("unclassified", nkUnclassifiedTracks, {QString(), dont, h1, h2, lower, elan});
  // Only the file directly in the folder: late is in sub/, the untitled track in O'Brien'sX, and
  // lower under a lower-case folder.
  add("folder: its files only", nkMediaFolder, {dont}, [&](auto& d) { d.IDMedia = media; d.Path = QStringLiteral(":/Music/O'Brien's/"); });
  add("folder: all below", nkMediaFolderAll, {dont, late}, [&](auto& d) { d.IDMedia = media; d.Path = QStringLiteral(":/Music/O'Brien's/"); });
  add("folder artist", nkMediaFolderArtist, {dont, late},
      [&](auto& d) { d.IDMedia = media; d.Path = QStringLiteral(":/Music/"); d.IDArtist = guns; });
  add("folder album", nkMediaFolderAlbum, {dont, late},
      [&](auto& d) { d.IDMedia = media; d.Path = QStringLiteral(":/Music/"); d.IDAlbum = appetite; });
  // The test expects no tracks for the medium's root node.
  add("medium root", nkMedia, {}, [&](auto& d) { d.IDMedia = media; d.Path = QStringLiteral(":/"); });
  add("duplicate group", nkDuplicateGroup, {dont, late}, [](auto& d) {
    d.Signature = new TSignatureData;
    d.Signature->SignType = 2;
    d.Signature->SignPart1 = 1; d.Signature->SignPart2 = -2; d.Signature->SignPart3 = 3; d.Signature->SignPart4 = 4;
  });
  // With no signature set, the group lists nothing.
  add("duplicate group without signature", nkDuplicateGroup, {});
  add("multiple-artist album", nkMultiArtistAlbum, {h1, h2}, [](auto& d) { d.AlbumName = QStringLiteral("Hits '99"); });
  // 'Don't Stop' and 'don't stop' count as the same title.
  add("duplicate titles", nkDuplicateTitles, {dont, lower});
  add("unknown title", nkUnknownTitle, {QString()});
  add("unknown artist", nkUnknownArtist, {QString()});
  // Tracks stored with Track's default year -1.
  add("unknown year", nkUnknownYear, {QString(), h1, h2});
  add("virtual CD", nkVirtualCD, {elan});
  add("virtual CD queue artist", nkVirtualCDQueueArtist, {dont}, [&](auto& d) { d.IDArtist = guns; });
  add("previews album", nkPreviewAlbum, {dont}, [&](auto& d) { d.IDAlbum = appetite; });
  add("search without a query builder", nkSearch, {});
  add("web", nkWeb, {});

  // Pieces of stored texts; since none appears in any statement, every text reaches the query as a
  // bound value.
  const QStringList outside{QStringLiteral("Brien"), QStringLiteral("Appetite"), QStringLiteral("Hits"), QStringLiteral("Roses")};
  for (const Case& k : cases) {
    EXPECT_EQ(Titles(k.node).join(u'|').toStdString(), k.expected.join(u'|').toStdString()) << k.name;
    const TNodeQuery q = NodeQuery(k.node);
    const QString sql = NodeQuerySql(q);
    for (const QString& text : outside) EXPECT_FALSE(sql.contains(text)) << k.name << ": " << sql.toStdString();
    // One placeholder per bound value.
    EXPECT_EQ(sql.count(u'?'), q.Params.size()) << k.name;
  }
}

TEST_F(TrackQueries, PlaylistEntriesInTheirOrderWithPositions) {
  const int x = Track(QStringLiteral("X"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral(":/x.mp3"));
  const int y = Track(QStringLiteral("Y"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral(":/y.mp3"));
  const int list = static_cast<int>(InsertString(QStringLiteral("INSERT INTO Playlists (PlaylistName) VALUES ('p')")));
  // y appears twice; the orders 0, 2, 5 have gaps that the positions do not keep.
  for (const auto& [song, order] : {std::pair{y, 0}, {x, 2}, {y, 5}})
    ExecuteString(QStringLiteral("INSERT INTO PlaylistSongs (IDPlaylist, IDSong, SongOrder) VALUES (?,?,?)"), {list, song, order});
  TMusicTreeData node;
  node.Kind = nkPlaylist;
  node.IDPlaylist = list;
  const TNodeQuery q = NodeQuery(node);
  // A playlist query brings no sort keys, so rows keep the entry order.
  EXPECT_TRUE(q.Keys.empty());
  QStringList seen;
  std::vector<int> entries;
  LoadNodeTracks(q, [&](TSongRef s) {
    seen << QStringLiteral("%1@%2").arg(s->SongTitle).arg(s->ListPosition);
    entries.push_back(s->IDPlaylistSong);
  }, [] { return false; });
  EXPECT_EQ(seen, (QStringList{QStringLiteral("Y@0"), QStringLiteral("X@1"), QStringLiteral("Y@2")}));
  // Three distinct entry ids, so both y rows are told apart.
  EXPECT_EQ(std::set<int>(entries.begin(), entries.end()).size(), 3u);
}

namespace {
// A short silent 16-bit mono WAV file.
QByteArray SilentWav() {
  // 8000 samples of 2 bytes each give 16000 data bytes, all zero.
  const quint32 samples = 8000, data = samples * 2;
  QByteArray b;
  const auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) b.append(static_cast<char>(v >> (8 * i))); };
  const auto u16 = [&](quint16 v) { b.append(static_cast<char>(v)); b.append(static_cast<char>(v >> 8)); };
  b.append("RIFF"); u32(36 + data); b.append("WAVEfmt "); u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
  b.append("data"); u32(data); b.append(QByteArray(static_cast<int>(data), '\0'));
  return b;
}
}  // namespace

TEST_F(TrackQueries, ComputerFolderListsItsAudioFilesAndStopsWhenAsked) {
  // The folder name holds an apostrophe and a space.
  QDir(home.path()).mkpath(QStringLiteral("it's here/sub"));
  const QString folder = home.file(QStringLiteral("it's here"));
  WriteAll(folder + QStringLiteral("/a.WAV"), SilentWav());
  WriteAll(folder + QStringLiteral("/sub/c.wav"), SilentWav());
  WriteAll(folder + QStringLiteral("/notes.txt"), "text");
  WriteAll(folder + QStringLiteral("/b.mp3"), "not really audio");
  // A Latin-1 name (not UTF-8) is listed and read by its bytes.
  const QByteArray latin1 = QFile::encodeName(folder) + "/caf\xe9.wav";
  // Written through fopen with the raw bytes, so the name on disk is not UTF-8.
  FILE* f = std::fopen(latin1.constData(), "wb");
  ASSERT_NE(f, nullptr);
  const QByteArray wav = SilentWav();
  std::fwrite(wav.constData(), 1, static_cast<size_t>(wav.size()), f);
  std::fclose(f);
  TMusicTreeData node;
  node.Kind = nkComputerFolder;
  node.Path = folder;
  QStringList paths;
  const auto collect = [&](TSongRef s) { paths << s->SongPath; };
  LoadNodeTracks(NodeQuery(node), collect, [] { return false; });
  // Subfolders are not entered, other types and files their reader finds nothing in (b.mp3)
  // are left out; the extension's case does not matter.
  EXPECT_EQ(paths, QStringList({folder + QStringLiteral("/a.WAV"), DecodePath(latin1)}));
  paths.clear();
  // A stop check that asks to stop at once: nothing is listed and the call returns 0.
  EXPECT_EQ(LoadNodeTracks(NodeQuery(node), collect, [] { return true; }), 0);
  EXPECT_TRUE(paths.isEmpty());
}
