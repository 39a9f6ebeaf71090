// Masks: formatting names from records (one pass, safe file names), guessing records from
// paths, the friendly form, the mask history and the settings sections of the module.
#include <gtest/gtest.h>

#include "TagFixtures.h"
#include "core/Settings.h"
#include "formats/Masks.h"
#include "library/Lists.h"

using tagtest::LibraryTest;

namespace {
// Fixture for the mask tests; its helpers build records, and its teardown undoes the hooks and
// mask settings that the settings test changes so that they do not carry into later tests.
class Masks : public LibraryTest {
 protected:
  // Clears the settings hooks and the mask lists and mappings before the base fixture tears down,
  // so every test starts from the default masks.
  void TearDown() override {
    SetSettingsHooks({});
    ResetMaskSettings();
    LibraryTest::TearDown();
  }
  // Fills every field that a placeholder reads; the formatting tests expect SongOrder 2 to show as
  // "03" and BitRate 128000 to show as "128".
  static TSongRef Full() {
    TSongRef s = MakeRef<TSongListData>();
    s->Artist = QStringLiteral("Björk");
    s->Album = QStringLiteral("Homogenic");
    s->SongTitle = QStringLiteral("Jóga");
    s->GenreName = QStringLiteral("Pop");
    s->SongOrder = 2;
    s->Year = 1997;
    s->BitRate = 128000;
    s->SongPath = QStringLiteral("/music/Björk/03 Jóga.mp3");
    return s;
  }
  // Only the path is set, so a matching test sees the path as the only source; fields that no mask
  // fills keep their defaults, which the tables expect as -1 for order and year.
  static TSongRef AtPath(const QString& path) {
    TSongRef s = MakeRef<TSongListData>();
    s->SongPath = path;
    return s;
  }
};

TEST_F(Masks, FormatReplacesEachPlaceholderOnceAndLeavesWidthsAndSkipsAlone) {
  struct Case {
    const char* mask;
    QString expected;
  };
  // Worked cases: "%2T" and the unknown "%X" are left as written, "%%" becomes one "%", a lone
  // trailing "%" stays, and in caption mode the backslash is kept as text.
  const Case full[] = {
      {"%A - %L - %S - %G - %T - %Y - %B - %F.%E", QStringLiteral("Björk - Homogenic - Jóga - Pop - 03 - 1997 - 128 - 03 Jóga.mp3")},
      {"%a|%l|%s", QStringLiteral("Björk|Homogenic|Jóga")},
      {"%2T %X %S", QStringLiteral("%2T %X Jóga")},
      {"100%% %S %", QStringLiteral("100% Jóga %")},
      {"%A\\%S", QStringLiteral("Björk\\Jóga")},  // a caption keeps the mask's text
  };
  // The false argument selects caption mode, so no character mapping or folder splitting takes
  // place.
  for (const Case& c : full) EXPECT_EQ(FormatMask(*Full(), QString::fromUtf8(c.mask), false), c.expected) << c.mask;

  // An empty record shows "Unknown" for each text field, "00" for track, "0000" for year and "0"
  // for bitrate; %F is the name without extension ("noext") and %E is empty because the path has
  // no dot.
  TSongRef empty = AtPath(QStringLiteral("/music/noext"));
  EXPECT_EQ(FormatMask(*empty, QStringLiteral("%A %L %S %G %T %Y %B [%F] [%E]"), false),
            QStringLiteral("Unknown Unknown Unknown Unknown 00 0000 0 [noext] []"));

  // A value is never read as a placeholder again.
  TSongRef tricky = Full();
  // Values that contain placeholder text show that the mask is read in one pass, so an inserted
  // value is never scanned again.
  tricky->SongTitle = QStringLiteral("100%S %%A");
  tricky->Artist = QStringLiteral("%L");
  EXPECT_EQ(FormatMask(*tricky, QStringLiteral("%S - %A - %L"), false), QStringLiteral("100%S %%A - %L - Homogenic"));
  // In file-name mode the mask's backslash becomes "/" and the artist "%L" stays literal, as does
  // the "%" sequence in the title.
  EXPECT_EQ(FormatMask(*tricky, QStringLiteral("%A\\%S"), true), QStringLiteral("%L/100%S %%A"));
}

TEST_F(Masks, FileNameValuesCannotLeaveTheirFolderLevel) {
  struct Case {
    QString title;
    QString expected;  // of "%A\%S.%E"
  };
  // Traced: ":", "?", "<", ">", "/", "\\" and control characters become "-", double quotes and "!"
  // become "'", leading and trailing dots and spaces are trimmed, and a value that ends up empty
  // becomes "Unknown". "../../x" turns into "..-..-x" and then loses its leading dots.
  const Case cases[] = {
      {QStringLiteral("Jóga: Why? <1> \"x\"!"), QStringLiteral("Björk/Joga- Why- -1- 'x''.mp3")},
      {QStringLiteral("../../x"), QStringLiteral("Björk/-..-x.mp3")},
      {QStringLiteral("a/b\\c"), QStringLiteral("Björk/a-b-c.mp3")},
      {QStringLiteral(".."), QStringLiteral("Björk/Unknown.mp3")},
      {QStringLiteral(" .hidden. "), QStringLiteral("Björk/hidden.mp3")},
      {QStringLiteral("tab\there") + QChar(0) + QStringLiteral("nul\x7f"), QStringLiteral("Björk/tab-here-nul-.mp3")},
      {QStringLiteral("東京事変"), QStringLiteral("Björk/東京事変.mp3")},
  };
  for (const Case& c : cases) {
    TSongRef s = Full();
    s->SongTitle = c.title;
    // Each case uses a fresh record, and only the title level changes.
    EXPECT_EQ(FormatMask(*s, QStringLiteral("%A\\%S.%E"), true), c.expected) << c.title.toStdString();
  }
  // The mask's own folder levels stay, with "/" as separator; an artist made only of dots and
  // slashes cannot climb out.
  TSongRef s = Full();
  s->Artist = QStringLiteral("/..");
  // "/.." becomes "-.." and then "-" once its trailing dots are trimmed, so it stays a single
  // folder level; "/" and "\\" in the mask itself both split levels.
  EXPECT_EQ(FormatMask(*s, QStringLiteral("%A/%L\\%S"), true), QStringLiteral("-/Homogenic/Joga"));
  s->Artist = QStringLiteral("..");
  EXPECT_EQ(FormatMask(*s, QStringLiteral("%A\\%S"), true), QStringLiteral("Unknown/Joga"));
  // The extension placeholder is added only when it is missing; a lower-case "%e" counts as
  // already present.
  EXPECT_EQ(EnsureExtensionPlaceholder(QStringLiteral("%A")), QStringLiteral("%A.%E"));
  EXPECT_EQ(EnsureExtensionPlaceholder(QStringLiteral("%A.%e")), QStringLiteral("%A.%e"));
}

// Each level is limited to 255 bytes of UTF-8, extension included, and is cut on whole characters.
TEST_F(Masks, LongFileNameLevelsAreCutOnCharactersKeepingTheExtension) {
  TSongRef s = Full();
  s->SongTitle = QString(150, u'ö');  // 300 bytes of UTF-8
  const QString name = FormatMask(*s, QStringLiteral("%S.%E"), true);
  // Traced: 255 minus 4 bytes for ".mp3" leaves 251, and at 2 bytes per "ö" that fits 125
  // characters, or 250 bytes.
  EXPECT_EQ(name, QString(125, u'ö') + QStringLiteral(".mp3"));
  EXPECT_LE(name.toUtf8().size(), 255);
  // A folder level is cut too, and a character of four bytes is never split.
  QString emoji;
  // 75 four-byte characters make 300 bytes; the cut keeps 63 of them (252 bytes), because 64 would
  // need 256.
  for (int i = 0; i < 75; ++i) emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
  s->Artist = emoji;
  const QStringList levels = FormatMask(*s, QStringLiteral("%A\\%S.%E"), true).split(u'/');
  ASSERT_EQ(levels.size(), 2);
  EXPECT_EQ(levels[0].toUtf8().size(), 252);
  // The round trip through UTF-8 checks that no character was split at the cut.
  EXPECT_EQ(QString::fromUtf8(levels[0].toUtf8()), levels[0]);
  // Cutting the folder level leaves the file level exactly as it was when formatted alone.
  EXPECT_EQ(levels[1], name);
}

TEST_F(Masks, MatchingSetsFieldsAndScoresWhatDoesNotFit) {
  struct Case {
    const char* path;
    const char* mask;
    int score;
    QString artist, album, title;
    int order, year;
  };
  const QString none;
  // A score of 0 is a full fit, and a higher score means more that did not fit. "%2T" reads "03"
  // as order 2 and "07" as 6; two-digit years "97" and "05" become 1997 and 2005. A failed "%T" or
  // "%Y" scores 1000, yet the other fields are still set. Dots inside names are kept.
  const Case cases[] = {
      {"/m/03Jóga.mp3", "%2T%S", 0, none, none, QStringLiteral("Jóga"), 2, -1},
      {"/m/Track 07.mp3", "Track%X %2T", 0, none, none, none, 6, -1},
      {"/m/Track-07.mp3", "Track%X %2T", 4, none, none, none, -1, -1},
      {"/music/Björk/Homogenic/03 - Jóga.mp3", "%A\\%L\\%T - %S", 0, QStringLiteral("Björk"), QStringLiteral("Homogenic"),
       QStringLiteral("Jóga"), 2, -1},
      {"/music/Björk/Homogenic/03 - Jóga.mp3", "%A/%L/%T - %S", 0, QStringLiteral("Björk"), QStringLiteral("Homogenic"),
       QStringLiteral("Jóga"), 2, -1},
      {"/m/Band/97 Album/01 Song.mp3", "%A\\%Y %L\\%T %S", 0, QStringLiteral("Band"), QStringLiteral("Album"),
       QStringLiteral("Song"), 0, 1997},
      {"/m/Band/05 Album/01 Song.mp3", "%A\\%Y %L\\%T %S", 0, QStringLiteral("Band"), QStringLiteral("Album"),
       QStringLiteral("Song"), 0, 2005},
      {"/m/Band/xx - Song.mp3", "%A\\%T - %S", 1000, QStringLiteral("Band"), none, QStringLiteral("Song"), -1, -1},
      {"/m/Band/Song.mp3", "%A\\%Y\\%S", 1000, QStringLiteral("m"), none, QStringLiteral("Song"), -1, -1},
      {"/m/Song(Band).mp3", "%S(%A)", 0, QStringLiteral("Band"), none, QStringLiteral("Song"), -1, -1},
      {"/m/Song.mp3", "%S(pvw)", 10, none, none, QStringLiteral("Song"), -1, -1},
      {"/m/Song.mp3", "%A - %S", 5, QStringLiteral("Song"), none, none, -1, -1},
      {"/Song.mp3", "%A\\%L\\%S", 4, none, none, QStringLiteral("Song"), -1, -1},
      {"/m/Some.Band - Some.Song.flac", "%A - %S", 0, QStringLiteral("Some.Band"), none, QStringLiteral("Some.Song"), -1, -1},
      {"/m/The_Band_-_The_Song.mp3", "%A - %S", 0, QStringLiteral("The Band"), none, QStringLiteral("The Song"), -1, -1},
  };
  TMatchOptions options;
  // Underscores are turned into spaces only with this option, which the last case needs.
  options.RemoveUnderscores = true;
  for (const Case& c : cases) {
    TSongRef s = AtPath(QString::fromUtf8(c.path));
    const std::string what = std::string(c.path) + " ~ " + c.mask;
    // MatchMask writes straight into the record it is given and returns the score.
    EXPECT_EQ(MatchMask(QString::fromUtf8(c.mask), *s, options), c.score) << what;
    EXPECT_EQ(s->Artist, c.artist) << what;
    EXPECT_EQ(s->Album, c.album) << what;
    EXPECT_EQ(s->SongTitle, c.title) << what;
    EXPECT_EQ(s->SongOrder, c.order) << what;
    EXPECT_EQ(s->Year, c.year) << what;
  }
}

// By default literals match in any letter case, so "Track" fits "TRACK".
TEST_F(Masks, LiteralsFollowTheMediumsLetterCaseRule) {
  TMatchOptions options;
  TSongRef loose = AtPath(QStringLiteral("/m/TRACK 07.mp3"));
  EXPECT_EQ(MatchMask(QStringLiteral("Track%X %2T"), *loose, options), 0);
  EXPECT_EQ(loose->SongOrder, 6);
  // With case-sensitive literals the same name scores 11 and the order is left at -1.
  options.LiteralCase = Qt::CaseSensitive;
  TSongRef strict = AtPath(QStringLiteral("/m/TRACK 07.mp3"));
  EXPECT_EQ(MatchMask(QStringLiteral("Track%X %2T"), *strict, options), 11);
  EXPECT_EQ(strict->SongOrder, -1);
  // These options never set RemoveUnderscores, so the underscores stay and "%A - %S" does not fit
  // ("A_-_B" has no " - "), giving 5.
  TSongRef underscores = AtPath(QStringLiteral("/m/A_-_B.mp3"));  // kept without the option
  EXPECT_EQ(MatchMask(QStringLiteral("%A - %S"), *underscores, options), 5);
}

TEST_F(Masks, GuessingKeepsTheLowestScoreAndTheEarlierMaskOnTies) {
  TMatchOptions options;
  TSongRef s = AtPath(QStringLiteral("/m/Alpha - Beta.mp3"));
  // Neither name ends in "!", so both masks score 10; on a tie the first mask wins, which makes
  // Alpha the artist.
  EXPECT_EQ(GuessTagsFromMasks({QStringLiteral("%A - %S!"), QStringLiteral("%S - %A!")}, *s, options), 10);
  EXPECT_EQ(s->Artist, QStringLiteral("Alpha"));
  EXPECT_EQ(s->SongTitle, QStringLiteral("Beta"));

  TSongRef better = AtPath(QStringLiteral("/m/Alpha - Beta.mp3"));
  // The second mask fits with 0 and is chosen over the first one's nonzero score.
  EXPECT_EQ(GuessTagsFromMasks({QStringLiteral("%S - %A!"), QStringLiteral("%A - %S"), QStringLiteral("%S")}, *better, options), 0);
  EXPECT_EQ(better->Artist, QStringLiteral("Alpha"));

  TSongRef untouched = Full();
  // An empty list returns -1 and leaves the record as it was.
  EXPECT_EQ(GuessTagsFromMasks({}, *untouched, options), -1);
  EXPECT_EQ(untouched->Artist, QStringLiteral("Björk"));

  // The whole scanner list finds artist and title in a plain name, and a title in any name.
  const QStringList all = DefaultMaskList(TMaskList::Song);
  // All 84 default song masks; the same count comes back once path guessing is on in the settings
  // test.
  ASSERT_EQ(all.size(), 84);
  TSongRef plain = AtPath(QStringLiteral("/m/x/Artist - Title.mp3"));
  EXPECT_EQ(GuessTagsFromMasks(all, *plain, options), 0);
  EXPECT_EQ(plain->Artist, QStringLiteral("Artist"));
  EXPECT_EQ(plain->SongTitle, QStringLiteral("Title"));
}

TEST_F(Masks, GenresAreCreatedOnlyWhenAskedAndOnlyByTheChosenMask) {
  TMatchOptions preview;
  TSongRef s = AtPath(QStringLiteral("/m/Zydeco Noise/Alpha - Beta.mp3"));
  // Preview options set the genre name but create no genre id.
  EXPECT_EQ(MatchMask(QStringLiteral("%G\\%A - %S"), *s, preview), 0);
  EXPECT_EQ(s->GetGenreName(), QStringLiteral("Zydeco Noise"));
  EXPECT_EQ(GenreIdOfName(QStringLiteral("Zydeco Noise"), false), -1);

  TMatchOptions scan;
  scan.CreateGenres = true;
  TSongRef chosen = AtPath(QStringLiteral("/m/Loser - Beta.mp3"));
  // Only the chosen mask "%A\\%G - %S", with score 0, creates the genre "Loser"; the first mask
  // does not fit and scores more.
  EXPECT_EQ(GuessTagsFromMasks({QStringLiteral("%G - %S!"), QStringLiteral("%A\\%G - %S")}, *chosen, scan), 0);
  EXPECT_EQ(GenreIdOfName(QStringLiteral("Loser"), false), chosen->GetGenre());
  EXPECT_GE(chosen->GetGenre(), 0);
  TSongRef loser = AtPath(QStringLiteral("/m/Unheard - Beta.mp3"));
  // Here the first mask would read "Unheard" as a genre, but "%A - %S" is chosen, so no genre of
  // that name exists.
  EXPECT_EQ(GuessTagsFromMasks({QStringLiteral("%G - %S!"), QStringLiteral("%A - %S")}, *loser, scan), 0);
  EXPECT_EQ(GenreIdOfName(QStringLiteral("Unheard"), false), -1);
}

TEST_F(Masks, FriendlyFormRoundTrips) {
  const std::pair<QString, QString> pairs[] = {
      {QStringLiteral("%A - %S"), QStringLiteral("<Artist> - <Title>")},
      {QStringLiteral("%A\\%L\\%2T%S"), QStringLiteral("<Artist>\\<Album>\\<Track#:2><Title>")},
      {QStringLiteral("100%% %Y"), QStringLiteral("100% <Year>")},
      {QStringLiteral("Track%X %2T"), QStringLiteral("Track%X <Track#:2>")},
      {QStringLiteral("%B %F.%E %G"), QStringLiteral("<Bitrate> <Filename>.<Extension> <Genre>")},
  };
  // Each pair must convert both ways; "%%" and the unknown "%X" stay as they are in the friendly
  // form.
  for (const auto& [internal, friendly] : pairs) {
    EXPECT_EQ(ToFriendlyMask(internal, true), friendly);
    EXPECT_EQ(FromFriendlyMask(friendly, true), internal);
  }
  // Unknown names and an unclosed "<" stay as text; known names match in any letter case and keep
  // their width digit.
  EXPECT_EQ(FromFriendlyMask(QStringLiteral("<Nope> <artist> <TRACK#:3> <Title"), true),
            QStringLiteral("<Nope> %A %3T <Title"));
  // With false, neither direction converts anything.
  EXPECT_EQ(ToFriendlyMask(QStringLiteral("%A"), false), QStringLiteral("%A"));
  EXPECT_EQ(FromFriendlyMask(QStringLiteral("<Artist>%"), false), QStringLiteral("<Artist>%"));
  // Every default list of every kind must survive the round trip.
  for (const TMaskList list : {TMaskList::Song, TMaskList::Playlist, TMaskList::File, TMaskList::Encode, TMaskList::Rip,
                               TMaskList::AutoTag, TMaskList::Cache, TMaskList::Preview})
    for (const QString& m : DefaultMaskList(list)) EXPECT_EQ(FromFriendlyMask(ToFriendlyMask(m, true), true), m);
}

TEST_F(Masks, HistoryPutsTheMaskOnTopOnceAndKeepsTwenty) {
  QStringList list{QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("c")};
  // "b" replaces the existing "B", so duplicates are found regardless of letter case, and "b" goes
  // on top while the others keep their order.
  PushMaskHistory(QStringLiteral("b"), list);
  EXPECT_EQ(list, (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
  QStringList full;
  for (int i = 0; i < 20; ++i) full << QString::number(i);
  // At 20 entries the new mask goes on top and the oldest entry ("19") drops off.
  PushMaskHistory(QStringLiteral("new"), full);
  ASSERT_EQ(full.size(), 20);
  EXPECT_EQ(full.first(), QStringLiteral("new"));
  EXPECT_EQ(full.last(), QStringLiteral("18"));
}

TEST_F(Masks, MappingsAndListsGoThroughTheSettingsFile) {
  TSettingsHooks hooks;
  // The hooks connect the mask sections and the song-mask rebuild to the settings read and write.
  hooks.readOwnSections = [](const IniFile& ini) { ReadMaskSettings(ini); };
  hooks.writeOwnSections = [](IniFile& ini) { WriteMaskSettings(ini); };
  hooks.rebuildSongMasks = [] { RebuildSongMasks(Settings()->UsePathToGuessMetadata); };
  SetSettingsHooks(hooks);

  ASSERT_EQ(ReadIniSettings(), 0);  // first run: the defaults are written
  // With path guessing off, only the 37 masks without a folder level are active.
  EXPECT_EQ(ActiveSongMasks().size(), 37);  // one-level masks only while path guessing is off
  for (const QString& m : ActiveSongMasks()) EXPECT_FALSE(m.contains(u'\\')) << m.toStdString();
  // Default mapping, as shown: "ř", "á" and "ó" lose their accents, and ":" and "?" become "-".
  EXPECT_EQ(MapFileNameChars(QStringLiteral("Dvořák: Já?")), QStringLiteral("Dvorak- Ja-"));

  SetFileNameMapping({{QStringLiteral("ä"), QStringLiteral("ae")}, {QStringLiteral("&"), QStringLiteral("and")}});
  SetMaskList(TMaskList::File, {QStringLiteral("%A\\%S"), QStringLiteral("%S")});
  EditSettings([](TSettingsValues& v) { v.UsePathToGuessMetadata = true; });
  ASSERT_EQ(WriteIniSettings(), 0);
  IniFile ini(SettingsFilePath());
  ASSERT_EQ(ini.Load(), IniFile::LoadResult::Ok);
  // Mapping keys and values are stored as hex of their UTF-8 bytes: "ä" is C3A4, "&" is 26 and
  // "ae" is 6165.
  EXPECT_EQ(ini.ReadSection(QStringLiteral("FilenameMappings")), (QStringList{QStringLiteral("C3A4"), QStringLiteral("26")}));
  EXPECT_EQ(ini.ReadString(QStringLiteral("FilenameMappings"), QStringLiteral("C3A4"), {}), QStringLiteral("6165"));
  // The list is stored as numbered Mask entries, and nothing is written past the last mask.
  EXPECT_EQ(ini.ReadString(QStringLiteral("FileMasks"), QStringLiteral("Mask2"), {}), QStringLiteral("%S"));
  EXPECT_FALSE(ini.ValueExists(QStringLiteral("FileMasks"), QStringLiteral("Mask3")));

  // Clears the state in memory so that the values below can only have come from the file.
  ResetMaskSettings();
  ResetSettings();
  ASSERT_EQ(ReadIniSettings(), 0);
  // The saved mapping replaces the default one, so ":" now stays.
  EXPECT_EQ(MapFileNameChars(QStringLiteral("Bär & Co: x")), QStringLiteral("Baer and Co: x"));
  EXPECT_EQ(MaskList(TMaskList::File), (QStringList{QStringLiteral("%A\\%S"), QStringLiteral("%S")}));
  // A list that was never changed reads back as its default.
  EXPECT_EQ(MaskList(TMaskList::Rip), DefaultMaskList(TMaskList::Rip));
  EXPECT_EQ(ActiveSongMasks().size(), 84);
}
}  // namespace
