// Format plug-ins loaded with dlopen from a folder: our test plug-ins and the shipped f_taglib.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include "core/Settings.h"
#include "formats/FormatsHandler.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/Lists.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"

namespace {
// Each test opens a fresh library database in its own temporary home. TearDown resets the global
// format registry and the library connection to null. The tests register a TFormatHandlers that
// lives on their own stack, so a later test would otherwise find a pointer to an object that no
// longer exists.
class FormatPlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp stops the test before its body runs, so no test works against a library
    // that failed to open.
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("lib.db"))));
  }
  void TearDown() override {
    // This must come after the test body, whose registry has already been destroyed by then.
    SetFormatRegistry(nullptr);
    SetLibraryConnection(nullptr);
  }
  TempHome home;
  // The tests read messages back from dialogs->asked instead of having them shown; the first test
  // checks both the count and the texts.
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
};

// Runs ffmpeg quietly and lets it overwrite. It returns an empty string on exit code 0 and the
// tool's stderr otherwise. Callers compare the result with QString(), so a failing encode puts
// ffmpeg's own error text into the assertion message.
QString Ffmpeg(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args);
  p.waitForFinished(60000);
  return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
}
}  // namespace

// The plugin folder holds one usable plugin and two faulty ones. Load counts only the usable one,
// and each faulty one produces exactly one message.
TEST_F(FormatPlugins, LoadsUsablePluginsAndNamesTheOthers) {
  TFormatHandlers registry(QStringLiteral(TEST_PLUGIN_DIR));
  EXPECT_EQ(registry.Load(), 1);
  ASSERT_EQ(dialogs->asked.size(), 2u);
  QStringList texts;
  for (const auto& r : dialogs->asked) texts << r.text;
  // The texts are sorted so the checks below do not depend on the order in which the folder lists
  // the plugins.
  texts.sort();
  // Only the start of each message is compared; the exact wording is kept as the program emits it.
  EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Problem with openning plugin f_broken.so. It does not export FORMAT_OpenFile")));
  EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Problem with openning plugin f_oldabi.so. It was built for interface version 0")));
  // Only the usable plugin contributes a file type; the rejected ones add nothing.
  EXPECT_EQ(registry.FileTypes(), QStringList{QStringLiteral("tfmt")});

  SetFormatRegistry(&registry);
  // Registration adds the plugin's extensions, upper-cased, to the scan list, so library scans
  // pick up .tfmt files.
  RegisterPluginFileTypes();
  EXPECT_TRUE(Settings()->ScanExts.contains(QStringLiteral("TFMT")));
  EXPECT_NE(registry.FindFormatPlugin(QStringLiteral("/x/A.TFMT")), nullptr);  // any letter case
  EXPECT_EQ(registry.FindFormatPlugin(QStringLiteral("/x.tfmt/a")), nullptr);  // the dot of a folder
  // A name ending in a dot has an empty extension, which matches no plugin.
  EXPECT_EQ(registry.FindFormatPlugin(QStringLiteral("/x/track.")), nullptr);
}

TEST_F(FormatPlugins, ReadingTakesWhatThePluginDeliversAndWritingRoundTrips) {
  TFormatHandlers registry(QStringLiteral(TEST_PLUGIN_DIR));
  registry.Load();
  SetFormatRegistry(&registry);
  const QString file = home.file(QStringLiteral("a.tfmt"));
  // The test plugin reads KEY=value lines. LENGTH is in seconds and TRACK is one-based.
  WriteAll(file, "TITLE=Jóga\nARTIST=Björk\nALBUM=Homogenic\nGENRE=Trip-Hop\nTRACK=3\nYEAR=1997\nLENGTH=305.4\n"
                 "CHANNELS=2\nFREQUENCY=44100\nCOMMENT=nice\n");
  TSongRef s = SongRecord(file);
  // 0 is success; the last case in this test shows -1 when no plugin handles the file.
  ASSERT_EQ(ReadByPlugin(*s), 0);
  EXPECT_EQ(s->SongTitle, QStringLiteral("Jóga"));
  EXPECT_EQ(s->Artist, QStringLiteral("Björk"));
  // A positive id shows the artist name was looked up or added in the library, not only copied as
  // text.
  EXPECT_GT(s->IDArtist, 0);
  EXPECT_EQ(s->AlbArt, s->Artist);  // no album artist: the artist
  EXPECT_EQ(s->IDAlbArt, s->IDArtist);
  EXPECT_GT(s->IDAlbum, 0);
  // The genre name is turned into its number in the genre list: Trip-Hop becomes 27.
  EXPECT_EQ(s->Genre, 27);
  // Track numbers are kept zero-based in the record: TRACK=3 is read as 2.
  EXPECT_EQ(s->SongOrder, 2);
  EXPECT_EQ(s->Year, 1997);
  // 305.4 s becomes 305400 ms.
  EXPECT_EQ(s->SongLength, 305400);
  // CHANNELS=2 sets Stereo to 1.
  EXPECT_EQ(s->Stereo, 1);
  ASSERT_NE(s->AddInfo, nullptr);
  EXPECT_EQ(s->AddInfo->Comment, QStringLiteral("nice"));

  s->SongTitle = QStringLiteral("Bachelorette");
  s->SongOrder = 4;
  // Writing turns SongOrder back to one-based (4 becomes TRACK=5) and writes the unchanged artist
  // again as it was.
  EXPECT_EQ(WriteByPlugin(*s), 0);
  const QByteArray written = ReadAll(file);
  EXPECT_TRUE(written.contains("TITLE=Bachelorette\n"));
  EXPECT_TRUE(written.contains("TRACK=5\n"));
  EXPECT_TRUE(written.contains("ARTIST=Björk\n"));

  // An empty artist is no artist: the record keeps its own and nothing is looked up.
  WriteAll(file, "ARTIST=\nTITLE=x\n");
  TSongRef t = SongRecord(file);
  t->Artist = QStringLiteral("Kept");
  t->IDArtist = 77;
  // The plugin delivers an empty ARTIST, and the record's text and id stay as they were set just
  // above.
  ASSERT_EQ(ReadByPlugin(*t), 0);
  EXPECT_EQ(t->Artist, QStringLiteral("Kept"));
  EXPECT_EQ(t->IDArtist, 77);

  TSongRef none = SongRecord(home.file(QStringLiteral("a.mp3")));
  // No loaded plugin handles .mp3, so reading reports -1.
  EXPECT_EQ(ReadByPlugin(*none), -1);
}

TEST_F(FormatPlugins, TheShippedTagLibPluginReadsAndWritesOggFlacOpusAndM4a) {
  // The plugin that ships with the program is loaded from the built program's plugins folder, not
  // from the test plugin folder.
  TFormatHandlers registry(BuiltProgram(QStringLiteral("plugins")));
  ASSERT_EQ(registry.Load(), 1);
  SetFormatRegistry(&registry);
  struct Case {
    const char* name;
    QStringList codec;
  };
  // FLAC needs no codec option because ffmpeg's default encoder for .flac is FLAC; the other
  // containers name their encoder explicitly.
  const Case cases[] = {{"a.ogg", {QStringLiteral("-c:a"), QStringLiteral("libvorbis")}},
                        {"a.flac", {}},
                        {"a.opus", {QStringLiteral("-c:a"), QStringLiteral("libopus")}},
                        {"a.m4a", {QStringLiteral("-c:a"), QStringLiteral("aac")}}};
  for (const Case& c : cases) {
    const QString file = home.file(QString::fromLatin1(c.name));
    // Each file is a 2 s, 48 kHz, two-channel tone tagged with title, artist, album and track 3. A
    // non-ASCII title and artist exercise UTF-8 handling in each tag kind.
    ASSERT_EQ(Ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=440:duration=2:sample_rate=48000"), QStringLiteral("-ac"), QStringLiteral("2")} +
                     c.codec +
                     QStringList{QStringLiteral("-metadata"), QStringLiteral("title=東京"), QStringLiteral("-metadata"),
                                 QStringLiteral("artist=Sigur Rós"), QStringLiteral("-metadata"),
                                 QStringLiteral("album=Takk"), QStringLiteral("-metadata"), QStringLiteral("track=3"),
                                 file}),
              QString())
        << c.name;
    TSongRef s = SongRecord(file);
    ASSERT_EQ(ReadByPlugin(*s), 0) << c.name;
    EXPECT_EQ(s->SongTitle, QStringLiteral("東京")) << c.name;
    EXPECT_EQ(s->Artist, QStringLiteral("Sigur Rós")) << c.name;
    EXPECT_EQ(s->Album, QStringLiteral("Takk")) << c.name;
    // Track 3 is stored zero-based as 2, as with the test plugin.
    EXPECT_EQ(s->SongOrder, 2) << c.name;
    // The length is allowed to differ from the generated 2000 ms by up to 60 ms.
    EXPECT_NEAR(s->SongLength, 2000, 60) << c.name;
    EXPECT_EQ(s->SamplingFrequency, 48000) << c.name;
    EXPECT_EQ(s->Stereo, 1) << c.name;

    // The emoji lies outside the Basic Multilingual Plane, so the round trip checks that surrogate
    // pairs survive each tag kind.
    s->SongTitle = QStringLiteral("Hoppípolla 🎵");
    ASSERT_EQ(WriteByPlugin(*s), 0) << c.name;
    // A fresh record is read so the check sees only what is in the file, not values left over in
    // s.
    TSongRef again = SongRecord(file);
    ASSERT_EQ(ReadByPlugin(*again), 0);
    EXPECT_EQ(again->SongTitle, QStringLiteral("Hoppípolla 🎵")) << c.name;
    EXPECT_EQ(again->Artist, QStringLiteral("Sigur Rós")) << c.name;
  }
}
