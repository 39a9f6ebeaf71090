// The song record's operations: clamping setters and name caches, copying, filling gaps,
// combining a multi-selection, comparing tags, and storing the extended properties.
#include <gtest/gtest.h>
#include <functional>
#include <initializer_list>
#include <memory>

#include "core/Settings.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/Lists.h"
#include "library/SongData.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"

namespace {

// Each call builds a fresh record behind a TSongRef, for tests that keep records in shared
// references or compare their addresses.
TSongRef NewSong() { return MakeRef<TSongListData>(); }

// Decodes the literal as UTF-8, so the non-ASCII test texts such as the Cyrillic lyrics and the
// umlaut comment reach QString intact.
QString S(const char* text) { return QString::fromUtf8(text); }

// ---- Setters and caches -------------------------------------------------------------------

TEST(SongRecord, SettersClampOutOfRangeValuesToUnknown) {
  // Each case feeds one input to both setters; out-of-range values become -1. SongOrder accepts
  // 0..9999 and Year accepts 0..10000, so 10000 gives SongOrder -1 but Year 10000, and negatives
  // such as -2 collapse to -1.
  struct Case {
    int32_t in, songOrder, year;
  };
  const Case cases[] = {
      {10001, -1, -1},   {10000, -1, 10000}, {9999, 9999, 9999}, {0, 0, 0},
      {-1, -1, -1},      {-2, -1, -1},       {INT32_MIN, -1, -1}, {INT32_MAX, -1, -1},
  };
  // One record is reused for every case, so each setter call must fully replace the value left by
  // the previous case.
  TSongListData s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    s.SetSongOrder(c.in);
    s.SetYear(c.in);
    EXPECT_EQ(s.SongOrder, c.songOrder);
    EXPECT_EQ(s.Year, c.year);
  }
}

// Assigning GenreName and MediaLabel directly stands for a name cached earlier; setting the same
// id again must keep it, while a new id must drop it so the old name is never shown with the new
// id.
TEST(SongRecord, GenreAndMediaCachesClearOnlyWhenTheIdChanges) {
  TSongListData s;
  s.SetGenre(17);
  s.GenreName = S("Rock");
  s.SetGenre(17);
  EXPECT_EQ(s.GenreName, S("Rock"));
  s.SetGenre(18);
  EXPECT_TRUE(s.GenreName.isEmpty());

  s.SetMedia(3);
  s.MediaLabel = S("Disk A");
  s.SetMedia(3);
  EXPECT_EQ(s.MediaLabel, S("Disk A"));
  s.SetMedia(4);
  EXPECT_TRUE(s.MediaLabel.isEmpty());
}

// The resolver is a global hook; counting its calls shows that the label is fetched once per
// medium and then served from the record's cache.
TEST(SongRecord, MediaLabelComesFromTheResolverOnceAndIsKept) {
  int calls = 0;
  SetMediaLabelResolver([&calls](int id) {
    ++calls;
    return QStringLiteral("Medium %1").arg(id);
  });
  TSongListData s;
  // The counter ends at 1 after two lookups for medium 7, so this lookup without a medium must not
  // have reached the resolver.
  EXPECT_TRUE(s.GetMediaLabel().isEmpty());  // no medium: not asked
  s.SetMedia(7);
  EXPECT_EQ(s.GetMediaLabel(), S("Medium 7"));
  EXPECT_EQ(s.GetMediaLabel(), S("Medium 7"));
  EXPECT_EQ(calls, 1);
  // An empty function removes the resolver, which also restores the global state for later tests;
  // a new medium id then yields an empty label.
  SetMediaLabelResolver({});
  s.SetMedia(8);
  EXPECT_TRUE(s.GetMediaLabel().isEmpty());
}

// ---- Copying ------------------------------------------------------------------------------

TEST(SongRecord, AssignSongCopiesIntoOwnObjectsAndKeepsFlagsAndMissingBlocks) {
  // The source fills identity, tag, length, gain, list and status fields plus an extended block;
  // the destination starts with other flags, another genre and a Signature of its own.
  auto src = NewSong();
  src->ID = 12;
  src->SongTitle = S("Title");
  src->Artist = S("Artist");
  src->IDArtist = 4;
  src->SongLength = 1234;
  src->NormalizeTrack = -3.5;
  src->IDPlaylistSong = 9;
  src->ListPosition = 2;
  src->StatusFlags = sfNew;
  src->DifferentTags = tdAlbum;
  src->Genre = 5;
  src->GenreName = S("Funk");
  src->EnsureAddInfo();
  src->AddInfo->Lyrics = S("la la");
  src->AddInfo->Mood = 3;

  auto dst = NewSong();
  dst->StatusFlags = sfUnplayable;
  dst->DifferentTags = tdYear;
  dst->Genre = 6;
  dst->GenreName = S("Grunge");
  // Starting from false lets the check below show that AssignSong marks the record as modified.
  dst->Modified = false;
  dst->EnsureSignature();
  dst->Signature->SignType = 2;
  dst->Signature->SignPart1 = 77;
  dst->AssignSong(*src);

  EXPECT_EQ(dst->ID, 12);
  EXPECT_EQ(dst->SongTitle, S("Title"));
  EXPECT_EQ(dst->IDArtist, 4);
  EXPECT_EQ(dst->SongLength, 1234);
  EXPECT_EQ(dst->NormalizeTrack, -3.5);
  EXPECT_EQ(dst->ListPosition, 2);
  EXPECT_TRUE(dst->Modified);
  // StatusFlags and DifferentTags keep the destination's values: they describe this record, not
  // the copied song.
  EXPECT_EQ(dst->StatusFlags, uint32_t{sfUnplayable});
  EXPECT_EQ(dst->DifferentTags, uint32_t{tdYear});
  EXPECT_EQ(dst->Genre, 5);
  EXPECT_NE(dst->GenreName, S("Grunge"));  // the old genre's name went with the old id
  ASSERT_NE(dst->AddInfo, nullptr);
  // A different pointer with equal contents means the extended block was deep-copied; the later
  // edit to the source's lyrics confirms the two blocks are independent.
  EXPECT_NE(dst->AddInfo, src->AddInfo);
  EXPECT_EQ(dst->AddInfo->Lyrics, S("la la"));
  EXPECT_EQ(dst->AddInfo->Mood, 3);
  ASSERT_NE(dst->Signature, nullptr);  // src has none: ours stays
  EXPECT_EQ(dst->Signature->SignPart1, 77);

  src->AddInfo->Lyrics = S("changed");
  EXPECT_EQ(dst->AddInfo->Lyrics, S("la la"));
}

// FillEmptyFrom keeps every value the record already has and takes the source's value only where
// its own counts as missing.
TEST(SongRecord, FillEmptyFromKeepsWhatIsThereAndTakesTheGaps) {
  TSongListData own, src;
  own.SongTitle = S("Own title");
  own.Year = 0;  // below 1 counts as missing
  own.Rating = 60;
  own.MaxSample = 0.5;
  own.NormalizeTrack = 2.0;
  // Own has a play count of 1 and still ends with the source's 7, unlike the tag fields, which
  // keep their own values.
  own.PlayCounter = 1;
  own.EnsureAddInfo();
  own.AddInfo->Band = S("Own band");
  own.AddInfo->Mood = 4;

  src.SongTitle = S("Their title");
  src.IDArtist = 8;
  src.Artist = S("Their artist");
  src.Year = 1999;
  src.Rating = 20;
  src.MaxSample = 0.9;
  src.NormalizeTrack = -1.0;
  src.PlayCounter = 7;
  src.EnsureSignature();
  src.Signature->SignType = 2;
  src.Signature->SignPart4 = 44;
  src.EnsureAddInfo();
  src.AddInfo->Band = S("Their band");
  // Own has no conductor, so it takes the source's; its own band and mood are kept.
  src.AddInfo->Conductor = S("Their conductor");
  // Own's RatingString is empty, yet the check below expects it to stay empty, so this field is
  // not filled from the source.
  src.AddInfo->RatingString = S("their opinion");
  src.AddInfo->Mood = 9;
  // Own never sets Tempo, so the source's 2 is taken.
  src.AddInfo->Tempo = 2;

  own.FillEmptyFrom(src);
  EXPECT_EQ(own.SongTitle, S("Own title"));
  EXPECT_EQ(own.Artist, S("Their artist"));
  EXPECT_EQ(own.IDArtist, 8);
  EXPECT_EQ(own.Year, 1999);
  EXPECT_EQ(own.Rating, 60);
  EXPECT_EQ(own.PlayCounter, 7);  // play state always comes from src
  EXPECT_EQ(own.MaxSample, 0.5);
  EXPECT_EQ(own.NormalizeTrack, 2.0);
  ASSERT_NE(own.Signature, nullptr);
  EXPECT_EQ(own.Signature->SignPart4, 44);
  EXPECT_EQ(own.AddInfo->Band, S("Own band"));
  EXPECT_EQ(own.AddInfo->Conductor, S("Their conductor"));
  EXPECT_TRUE(own.AddInfo->RatingString.isEmpty());
  EXPECT_EQ(own.AddInfo->Mood, 4);
  EXPECT_EQ(own.AddInfo->Tempo, 2);

  // An unanalysed gain alone is taken; a missing peak takes both.
  TSongListData gainOnly, noPeak;
  // -999999.0 marks an unanalysed gain: this record keeps its peak 0.5 but takes the source's gain
  // -1.0.
  gainOnly.MaxSample = 0.5;
  gainOnly.NormalizeTrack = -999999.0;
  gainOnly.FillEmptyFrom(src);
  EXPECT_EQ(gainOnly.MaxSample, 0.5);
  EXPECT_EQ(gainOnly.NormalizeTrack, -1.0);
  // Without a peak the gain/peak pair is taken as a whole, so this record's own gain 5.0 is
  // replaced by -1.0 along with the peak 0.9.
  noPeak.NormalizeTrack = 5.0;
  noPeak.FillEmptyFrom(src);
  EXPECT_EQ(noPeak.MaxSample, 0.9);
  EXPECT_EQ(noPeak.NormalizeTrack, -1.0);
}

// ---- Combining ----------------------------------------------------------------------------

class CombineSongs : public ::testing::Test {
 protected:
  // One test changes the global preview settings, so every test in the fixture restores them.
  void TearDown() override { ResetSettings(); }

  // songs_ owns the records; the returned raw pointer is only for filling in fields.
  TSongListData* Add() {
    songs_.push_back(NewSong());
    return songs_.back().get();
  }
  // Hands the records to CombineSongs in insertion order as raw pointers and returns the new
  // combined record.
  TSongRef Combine() {
    std::vector<TSongListData*> list;
    for (auto& s : songs_) list.push_back(s.get());
    return TSongListData::CombineSongs(list);
  }
  std::vector<TSongRef> songs_;
};

// The -1 length is unknown and left out of the sums: 1000 + 2000 gives 3000, while each play count
// of 2 is added, giving 6.
TEST_F(CombineSongs, LengthsAndPlaysAddUpOverKnownValues) {
  const int32_t lengths[] = {1000, -1, 2000};
  for (int32_t length : lengths) {
    TSongListData* s = Add();
    s->SongLength = length;
    s->FileLength = length;
    s->PlayCounter = 2;
    // Derived from the length, the play times are 41000, 39999 and 42000; the combined record
    // keeps the latest, 42000.
    s->LastTimePlayed = 40000.0 + length;
  }
  auto c = Combine();
  EXPECT_EQ(c->SongLength, 3000);
  EXPECT_EQ(c->FileLength, 3000);
  EXPECT_EQ(c->PlayCounter, 6);
  EXPECT_EQ(c->LastTimePlayed, 42000.0);

  songs_.clear();
  Add()->SongLength = -1;
  Add()->SongLength = -1;
  EXPECT_EQ(Combine()->SongLength, -1);  // nothing known stays unknown

  songs_.clear();
  // 2000000000 + 2000000000 = 4000000000 exceeds INT32_MAX (2147483647), so this sum only comes
  // out right in 64 bits.
  Add()->FileLength = 2000000000;
  Add()->FileLength = 2000000000;
  EXPECT_EQ(Combine()->FileLength, 4000000000LL);  // sizes are 64-bit: no wrap into negatives
}

TEST_F(CombineSongs, DifferingValuesBecomeSeveralOrEmpty) {
  // Global preview defaults, which the combination falls back on when the records' preview starts
  // differ.
  EditSettings([](TSettingsValues& v) {
    v.PreviewStartTime = 30000;
    v.PreviewLength = 15000;
  });
  for (int i = 0; i < 3; ++i) {
    TSongListData* s = Add();
    s->IDArtist = 4;
    s->Artist = S("Same artist");
    // Album ids are 10, 10 and 11, so the album differs.
    s->IDAlbum = 10 + (i == 2);
    s->Album = QStringLiteral("Album %1").arg(s->IDAlbum);
    s->IDAlbArt = 4;
    s->AlbArt = S("Same artist");
    s->SongTitle = QStringLiteral("Title %1").arg(i);
    s->Year = 2001;
    s->SongOrder = i;
    s->Rating = 80;
    // Stereo values 1, 0, 1 differ and combine to -2.
    s->Stereo = static_cast<int16_t>(i == 1 ? 0 : 1);
    // Cache statuses 0, 1, 2 differ, yet the combination expects 0 rather than -2.
    s->CacheStatus = i;
    // Preview starts 0, 1000 and 2000 differ and become the setting's 30000; the equal preview
    // lengths keep 5000, not the setting's 15000.
    s->PreviewStartTime = 1000 * i;
    s->PreviewLength = 5000;
    // All three CD track numbers are 3, but the combination still expects -1, as it does for the
    // playlist id and list position.
    s->AudioCDTrack = 3;
    s->IDPlaylistSong = 20 + i;
    s->ListPosition = i;
    s->EnsureAddInfo();
    s->AddInfo->Publisher = S("Same label");
    s->AddInfo->Lyrics = QStringLiteral("Lyrics %1").arg(i);
    s->AddInfo->Tempo = 1;
    // Moods 1, 2, 3 differ and become -2, while the equal tempo 1 is kept.
    s->AddInfo->Mood = i + 1;
  }
  auto c = Combine();
  EXPECT_EQ(c->IDArtist, 4);
  EXPECT_EQ(c->Artist, S("Same artist"));
  EXPECT_EQ(c->IDAlbum, -2);
  EXPECT_EQ(c->IDAlbArt, -2);  // a differing album takes its artist along
  EXPECT_TRUE(c->Album.isEmpty());
  EXPECT_TRUE(c->AlbArt.isEmpty());
  EXPECT_TRUE(c->SongTitle.isEmpty());
  EXPECT_EQ(c->Year, 2001);
  EXPECT_EQ(c->SongOrder, -2);
  EXPECT_EQ(c->Rating, 80);
  EXPECT_EQ(c->Stereo, -2);
  EXPECT_EQ(c->CacheStatus, 0);
  EXPECT_EQ(c->PreviewStartTime, 30000);
  EXPECT_EQ(c->PreviewLength, 5000);
  EXPECT_EQ(c->AudioCDTrack, -1);
  EXPECT_EQ(c->IDPlaylistSong, -1);
  EXPECT_EQ(c->ListPosition, -1);
  ASSERT_NE(c->AddInfo, nullptr);
  EXPECT_EQ(c->AddInfo->Publisher, S("Same label"));
  EXPECT_TRUE(c->AddInfo->Lyrics.isEmpty());
  EXPECT_EQ(c->AddInfo->Tempo, 1);
  EXPECT_EQ(c->AddInfo->Mood, -2);
}

// Only the album is shared, so each of the two artist fields must be judged on its own.
TEST_F(CombineSongs, ArtistsAndAlbumArtistsDifferIndependently) {
  for (int i = 0; i < 2; ++i) {
    TSongListData* s = Add();
    s->IDArtist = 1 + i;
    s->Artist = QStringLiteral("Artist %1").arg(i);
    s->IDAlbum = 7;
    s->Album = S("Split single");
    s->IDAlbArt = 3 + i;
    s->AlbArt = QStringLiteral("Album artist %1").arg(i);
  }
  auto c = Combine();
  EXPECT_EQ(c->IDArtist, -2);
  EXPECT_TRUE(c->Artist.isEmpty());
  EXPECT_EQ(c->IDAlbum, 7);
  EXPECT_EQ(c->Album, S("Split single"));
  EXPECT_EQ(c->IDAlbArt, -2);
  EXPECT_TRUE(c->AlbArt.isEmpty());
}

// With one record the result is still a new object; the list position is dropped just as in a
// multi-record combination, and an empty list gives nullptr.
TEST_F(CombineSongs, OneRecordIsACopyAndNoneIsNothing) {
  TSongListData* s = Add();
  s->SongTitle = S("Alone");
  s->SongLength = 500;
  s->ListPosition = 4;
  auto c = Combine();
  EXPECT_NE(c.get(), s);
  EXPECT_EQ(c->SongTitle, S("Alone"));
  EXPECT_EQ(c->SongLength, 500);
  EXPECT_EQ(c->ListPosition, -1);
  EXPECT_EQ(TSongListData::CombineSongs({}), nullptr);
}

// ---- Comparing tags -----------------------------------------------------------------------

TEST(SongRecord, CompareTagsSetsTheBitOfEachDifferingProperty) {
  // Each case pairs one difference bit with a change that should raise exactly that bit.
  struct Case {
    TTagDifference bit;
    std::function<void(TSongListData&)> change;
  };
  const Case cases[] = {
      {tdArtist, [](TSongListData& s) { s.Artist = S("other"); }},
      {tdAlbum, [](TSongListData& s) { s.Album = S("other"); }},
      {tdSongTitle, [](TSongListData& s) { s.SongTitle = S("a title"); }},  // case only
      {tdYear, [](TSongListData& s) { s.Year = 1990; }},
      {tdGenreName, [](TSongListData& s) { s.GenreName = S("rock"); }},
      {tdSongOrder, [](TSongListData& s) { s.SongOrder = 4; }},
      {tdComment, [](TSongListData& s) { s.AddInfo->Comment = S("c"); }},
      {tdPublisher, [](TSongListData& s) { s.AddInfo->Publisher = S("p"); }},
      {tdCopyright, [](TSongListData& s) { s.AddInfo->Copyright = S("c"); }},
      {tdISRC, [](TSongListData& s) { s.AddInfo->ISRC = S("i"); }},
      {tdEncoder, [](TSongListData& s) { s.AddInfo->Encoder = S("e"); }},
      {tdAuthor, [](TSongListData& s) { s.Author = S("a"); }},
      {tdLyricist, [](TSongListData& s) { s.AddInfo->Lyricist = S("l"); }},
      {tdConductor, [](TSongListData& s) { s.AddInfo->Conductor = S("c"); }},
      {tdBand, [](TSongListData& s) { s.AddInfo->Band = S("b"); }},
      {tdSubtitle, [](TSongListData& s) { s.AddInfo->Subtitle = S("s"); }},
  };
  // Every record gets an extended block, so the cases may change AddInfo fields without a null
  // check.
  const auto make = [] {
    auto s = NewSong();
    s->SongTitle = S("A Title");
    s->GenreName = S("Rock");
    s->EnsureAddInfo();
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    auto a = make(), b = make();
    // Identical records must compare equal and leave DifferentTags at zero before the change is
    // applied.
    EXPECT_TRUE(a->CompareTags(*b));
    EXPECT_EQ(a->DifferentTags, 0u);
    c.change(*b);
    // After the change the comparison fails and DifferentTags holds just that case's bit; the
    // title and genre cases differ only in letter case, so those comparisons are case-sensitive.
    EXPECT_FALSE(a->CompareTags(*b));
    EXPECT_EQ(a->DifferentTags, uint32_t{c.bit});
  }
  // Properties outside the comparison do not count.
  auto a = make(), b = make();
  b->Rating = 100;
  b->AddInfo->Lyrics = S("only lyrics");
  b->Custom1 = S("x");
  EXPECT_TRUE(a->CompareTags(*b));
}

// With no library connection, loading still creates an empty block, and storing reports failure.
TEST(SongRecord, AddInfoOfAnUnstoredRecordIsEmptyWithoutALibrary) {
  TSongListData s;
  s.LoadAddInfo();
  ASSERT_NE(s.AddInfo, nullptr);
  EXPECT_TRUE(s.AddInfo->Comment.isEmpty());
  EXPECT_EQ(s.AddInfo->Mood, 0);
  EXPECT_FALSE(s.StoreAddInfo());
}

// ---- On a library -------------------------------------------------------------------------

class SongRecordLibrary : public ::testing::Test {
 protected:
  // Each test runs against a library file in a temporary home directory.
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
  }
  // The connection is cleared after every test, and the test fails if any dialog was raised during
  // it.
  void TearDown() override {
    SetLibraryConnection(nullptr);
    EXPECT_TRUE(dialogs->asked.empty()) << dialogs->asked.front().text.toStdString();
  }
  // Inserts a minimal Songs row and returns its new id.
  static int AddSong() { return static_cast<int>(InsertString(QStringLiteral("INSERT INTO Songs (SongTitle) VALUES ('t')"))); }
  // Counts the rows in a table that belong to one song id.
  static qint64 Count(const QString& table, int id) {
    auto q = OpenString(QStringLiteral("SELECT COUNT(*) FROM ") + table + QStringLiteral(" WHERE IdSong = ?"), {id});
    return q->Int(0);
  }

  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
};

TEST_F(SongRecordLibrary, AddInfoSurvivesAStoreAndLoadAndAStoreReplacesTheRows) {
  const int id = AddSong();
  const int other = AddSong();
  ASSERT_GT(id, 0);
  TSongListData s;
  s.ID = id;
  s.EnsureAddInfo();
  TSongAddInfo& a = *s.AddInfo;
  a.Copyright = S("© 2001");
  a.Publisher = S("Label");
  a.Encoder = S("LAME");
  a.EncodedBy = S("me");
  a.Lyricist = S("Lyricist");
  // MusicComposer is held in memory only: it is not stored and comes back empty.
  a.MusicComposer = S("memory only");
  a.Band = S("Band");
  a.Conductor = S("Conductor");
  a.Text203 = S("t203");
  a.InvolvedPeople = S("people");
  a.OriginalTitle = S("Original title");
  a.OriginalArtist = S("Original artist");
  a.OriginalLyricist = S("Original lyricist");
  a.OriginalYear = 1971;
  a.ContentGroup = S("Group");
  a.Subtitle = S("Sub");
  a.ISRC = S("USABC0100001");
  a.InitialKey = S("Am");
  a.Text501 = S("t501");
  a.Text502 = S("t502");
  a.RatingString = S("great");
  a.Lyrics = S("Ёлка\nline two");
  a.Comment = S("Kommentar ü");
  a.Tempo = 5;
  // -1 and -2 are not values and are not stored; Quality 0 is not stored either, so all three read
  // back as 0.
  a.Mood = -1;     // none
  a.Occasion = -2;  // several values: not a value
  a.Quality = 0;
  ASSERT_TRUE(s.StoreAddInfo());
  // A record without an extended block has nothing to store and reports success.
  ASSERT_TRUE(TSongListData{}.StoreAddInfo());  // nothing to store

  // The 19 non-empty text fields other than MusicComposer, Lyrics and Comment give 19 rows; Lyrics
  // and Comment give the 2 memo rows; of the five integer fields only OriginalYear and Tempo are
  // positive, giving 2.
  EXPECT_EQ(Count(QStringLiteral("AddSongInfo"), id), 19);
  EXPECT_EQ(Count(QStringLiteral("AddSongInfoInt"), id), 2);
  EXPECT_EQ(Count(QStringLiteral("Memos"), id), 2);

  TSongListData back;
  back.ID = id;
  back.LoadAddInfo();
  // The expected block is the stored one with the fields that are not stored reset.
  TSongAddInfo expected;
  expected.CopyFrom(a);
  expected.MusicComposer.clear();
  expected.Mood = expected.Occasion = 0;
  const TSongAddInfo& b = *back.AddInfo;
  for (const auto& [got, want] : std::initializer_list<std::pair<QString, QString>>{{b.Copyright, expected.Copyright}, {b.Publisher, expected.Publisher},
                                  {b.Encoder, expected.Encoder}, {b.EncodedBy, expected.EncodedBy},
                                  {b.Lyricist, expected.Lyricist}, {b.MusicComposer, expected.MusicComposer},
                                  {b.Band, expected.Band}, {b.Conductor, expected.Conductor},
                                  {b.Text203, expected.Text203}, {b.InvolvedPeople, expected.InvolvedPeople},
                                  {b.OriginalTitle, expected.OriginalTitle}, {b.OriginalArtist, expected.OriginalArtist},
                                  {b.OriginalLyricist, expected.OriginalLyricist}, {b.ContentGroup, expected.ContentGroup},
                                  {b.Subtitle, expected.Subtitle}, {b.ISRC, expected.ISRC},
                                  {b.InitialKey, expected.InitialKey}, {b.Text501, expected.Text501},
                                  {b.Text502, expected.Text502}, {b.RatingString, expected.RatingString},
                                  {b.Lyrics, expected.Lyrics}, {b.Comment, expected.Comment}})
    EXPECT_EQ(got, want);
  EXPECT_EQ(b.OriginalYear, 1971);
  EXPECT_EQ(b.Tempo, 5);
  EXPECT_EQ(b.Mood, 0);
  EXPECT_EQ(b.Occasion, 0);
  EXPECT_EQ(b.Quality, 0);

  // A second store replaces the rows; another track's rows stay.
  TSongListData neighbour;
  neighbour.ID = other;
  neighbour.EnsureAddInfo();
  neighbour.AddInfo->Comment = S("neighbour");
  ASSERT_TRUE(neighbour.StoreAddInfo());
  // After resetting, only Band is set, so the second store must leave 1 text row and delete the
  // earlier integer and memo rows.
  a.CopyFrom(TSongAddInfo{});
  a.Band = S("Only band");
  ASSERT_TRUE(s.StoreAddInfo());
  EXPECT_EQ(Count(QStringLiteral("AddSongInfo"), id), 1);
  EXPECT_EQ(Count(QStringLiteral("AddSongInfoInt"), id), 0);
  EXPECT_EQ(Count(QStringLiteral("Memos"), id), 0);
  EXPECT_EQ(Count(QStringLiteral("Memos"), other), 1);

  // Loading keeps a block already there.
  TSongAddInfo* kept = s.AddInfo;
  s.LoadAddInfo();
  EXPECT_EQ(s.AddInfo, kept);
}

TEST_F(SongRecordLibrary, GenreGettersResolveThroughTheGenreListWithoutCreating) {
  // The second argument true creates the genre, so the lookups below have a known id.
  const int chamber = GenreIdOfName(S("Chamber Pop Test"), true);
  ASSERT_GE(chamber, 0);

  TSongListData byName;
  // The lower-case name still resolves, so the name lookup ignores case; the found id is also
  // cached in Genre.
  byName.GenreName = S("chamber pop test");
  EXPECT_EQ(byName.GetGenre(), chamber);
  EXPECT_EQ(byName.Genre, chamber);

  TSongListData unknown;
  unknown.GenreName = S("No Such Genre");
  // An unknown name gives -1, and the follow-up lookup with false shows that GetGenre did not
  // create it.
  EXPECT_EQ(unknown.GetGenre(), -1);
  EXPECT_EQ(GenreIdOfName(S("No Such Genre"), false), -1);

  TSongListData byId;
  byId.SetGenre(chamber);
  EXPECT_EQ(byId.GetGenreName(), S("Chamber Pop Test"));

  // CompareTags compares the resolved names.
  TSongListData other;
  other.GenreName = S("Chamber Pop Test");
  EXPECT_TRUE(byId.CompareTags(other));
}

TEST_F(SongRecordLibrary, FillEmptyFromLoadsTheStoredAddInfoOfTheSource) {
  TSongListData stored;
  stored.ID = AddSong();
  stored.EnsureAddInfo();
  stored.AddInfo->Comment = S("from the library");
  stored.AddInfo->Quality = 2;
  ASSERT_TRUE(stored.StoreAddInfo());

  TSongListData fromRow;
  // The source has an id but no block, so FillEmptyFrom must load the source's stored block from
  // the library before filling.
  fromRow.ID = stored.ID;  // as read from a track row: no AddInfo yet
  TSongListData fromFile;
  fromFile.FillEmptyFrom(fromRow);
  ASSERT_NE(fromFile.AddInfo, nullptr);
  EXPECT_EQ(fromFile.AddInfo->Comment, S("from the library"));
  EXPECT_EQ(fromFile.AddInfo->Quality, 2);
}

}  // namespace
