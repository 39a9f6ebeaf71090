// The conversion pipeline on a library: real files decoded by the shipped FFmpeg plug-in in the
// decoder helper, encoded, stored and tagged; and what must never happen (a truncated file kept,
// the source overwritten, a partial file on a full disk).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "Comps/DialogService.h"
#include "appcore/AppCore.h"
#include "cdaudio/Conversion.h"
#include "cdaudio/Previews.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "formats/TagFixtures.h"
#include "library/DBPlus.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"
#include "support/TestSupport.h"

namespace {
class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    // The format plug-ins read the new files' tags (Ogg and WMA among them).
    WriteAll(home.file(QStringLiteral("Cadenzo.ini")),
             "[System]\nWAPluginPath=" + BuiltProgram(QStringLiteral("plugins")).toUtf8() + "\n");
    ASSERT_EQ(core.Start(), QString());
    env.Inputs = {{BuiltProgram(QStringLiteral("plugins/in_ffmpeg.so")), {QStringLiteral("MP3"), QStringLiteral("WAV")}},
                  {QStringLiteral(TEST_DECODER_PLUGIN_DIR "/in_decodefake.so"), {QStringLiteral("FAKE")}}};
    env.Helper = BuiltProgram(QStringLiteral("cadenzo-decoder"));
    env.Timeouts.blockMs = 2000;
    settings.ActiveFormat = fiOGG;
  }

  // A library track: a tagged MP3 of seconds made by lame.
  TSongRef Track(const QString& name, const QString& title, double seconds = 2) {
    const QString wav = home.file(name + QStringLiteral(".wav"));
    tagtest::MakeTone(wav, seconds);
    const QString mp3 = home.file(QStringLiteral("music/") + name + QStringLiteral(".mp3"));
    QDir().mkpath(home.file(QStringLiteral("music")));
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), title, QStringLiteral("--ta"),
                                          QStringLiteral("The Band"), wav, mp3});
    QFile::remove(wav);
    return Stored(mp3);
  }
  static TSongRef Stored(const QString& path) {
    TSongRef song = MakeRef<TSongListData>();
    EXPECT_EQ(LoadSongForPath(path, *song, {}, false, true, false, true), 0);
    song->IDMedia = MediaIdOfPath(path, true);
    EXPECT_TRUE(StoreSong(*song));
    return song;
  }
  static qint64 Rows() { return OpenString(QStringLiteral("SELECT COUNT(*) FROM Songs"))->Int(0); }
  // Files of the folder whose names start with the temporary files' prefix.
  static QStringList Leftovers(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".cadenzo-convert-*")}, QDir::Files | QDir::Hidden);
  }

  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  TAppCore core{TCoreParts::LibraryTool()};
  TConvertEnvironment env;
  TFormatSettings settings;
};
}  // namespace

TEST_F(Conversion, NewFileIsStoredWithTheSourcesTagsAndAgainKeepsItsTrack) {
  TSongRef song = Track(QStringLiteral("one"), QStringLiteral("First Song"));
  const qint64 before = Rows();
  const QString mask = home.file(QStringLiteral("out/%A/%S"));
  std::vector<TConvertOutcome> out = RunConversion({song.get()}, mask, settings, env);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].Result, erOk) << out[0].Error.toStdString();
  const QString target = home.file(QStringLiteral("out/The Band/First Song.ogg"));
  EXPECT_EQ(out[0].Target, target);
  ASSERT_TRUE(QFile::exists(target));
  EXPECT_EQ(Rows(), before + 1);
  const int id = StoredSongIdOfPath(target);
  ASSERT_GT(id, 0);
  // The tags went into the file: another reader finds them.
  const QByteArray tags = tagtest::Python(
      target, "import mutagen\nf = mutagen.File(path)\nprint(f['title'][0], '|', f['artist'][0], '|', f.info.sample_rate)");
  EXPECT_EQ(tags.trimmed(), QByteArray("First Song | The Band | 44100"));
  auto row = OpenString(QStringLiteral("SELECT SongTitle, SongLength FROM Songs WHERE ID = %1").arg(id));
  EXPECT_EQ(row->Str(0), QStringLiteral("First Song"));
  EXPECT_NEAR(row->Int(1), 2000, 60);

  // Converted again, with the user's leave to replace it: the same track, a new file.
  dialogs->answer(mrYes);
  out = RunConversion({song.get()}, mask, settings, env);
  ASSERT_EQ(out[0].Result, erOk) << out[0].Error.toStdString();
  EXPECT_EQ(StoredSongIdOfPath(target), id);
  EXPECT_EQ(Rows(), before + 1);
  // Declined: the file stays as it was and nothing is added.
  const QByteArray kept = ReadAll(target);
  dialogs->answer(mrNo);
  out = RunConversion({song.get()}, mask, settings, env);
  EXPECT_NE(out[0].Result, erOk);
  EXPECT_EQ(ReadAll(target), kept);
  EXPECT_TRUE(Leftovers(home.file(QStringLiteral("out/The Band"))).isEmpty());
}

TEST_F(Conversion, TargetThatIsTheSourceIsRefusedBeforeAnythingIsWritten) {
  TSongRef song = Track(QStringLiteral("same"), QStringLiteral("Same"));
  const QString source = song->SongPath;
  const QByteArray original = ReadAll(source);
  settings.ActiveFormat = fiMP3;
  // By name (the mask gives the source's own name), and through a hard link.
  const QString link = home.file(QStringLiteral("music/link.mp3"));
  ASSERT_EQ(::link(source.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
  for (const QString& target : {source, link}) {
    QString error;
    EXPECT_EQ(ConvertFile(source, 1.0, target, settings, env, {}, &error), erFailed);
    EXPECT_TRUE(error.contains(QStringLiteral("its own target"))) << error.toStdString();
  }
  dialogs->answer(mrYes);  // "replace it?": the refusal comes after the question
  std::vector<TConvertOutcome> out = RunConversion({song.get()}, QStringLiteral("%F"), settings, env);
  EXPECT_EQ(out[0].Result, erFailed);
  EXPECT_EQ(ReadAll(source), original);
}

TEST_F(Conversion, DecodingFaultsLeaveNoFileAndTheJobGoesOn) {
  // A plug-in that crashes half-way, one that stops answering, one that reports damage; then
  // a good track: its conversion still happens, and the results stay in the list's order.
  std::vector<TSongRef> songs;
  QDir().mkpath(home.file(QStringLiteral("music")));
  for (const char* mode : {"crash", "hang", "error"}) {
    const QString path = home.write(QStringLiteral("music/%1.fake").arg(QLatin1String(mode)), QByteArray("3000 8000 2 ") + mode);
    TSongRef song = MakeRef<TSongListData>();  // a file no reader knows: a record made by hand
    song->SongPath = path;
    song->SongTitle = QString::fromLatin1(mode);
    song->SetMedia(MediaIdOfPath(path, true));
    songs.push_back(song);
  }
  songs.push_back(Track(QStringLiteral("good"), QStringLiteral("Good")));
  env.Jobs = 2;
  const qint64 before = Rows();
  std::vector<TSongListData*> list;
  for (const TSongRef& s : songs) list.push_back(s.get());
  const std::vector<TConvertOutcome> out = RunConversion(list, home.file(QStringLiteral("out/%F")), settings, env);
  ASSERT_EQ(out.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].Result, erFailed) << i;
    EXPECT_FALSE(QFile::exists(out[i].Target)) << out[i].Target.toStdString();
  }
  EXPECT_EQ(out[3].Result, erOk) << out[3].Error.toStdString();
  EXPECT_EQ(Rows(), before + 1);
  EXPECT_TRUE(Leftovers(home.file(QStringLiteral("out"))).isEmpty());
  // One message per failed track, in the list's order.
  std::vector<QString> messages;
  for (const TDialogRequest& r : dialogs->asked)
    if (r.text.contains(QStringLiteral("was not successfully created"))) messages.push_back(r.text);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(messages[0].contains(QStringLiteral("crash.ogg")));
  EXPECT_TRUE(messages[1].contains(QStringLiteral("hang.ogg")));
  EXPECT_TRUE(messages[2].contains(QStringLiteral("error.ogg")));
}

TEST_F(Conversion, FullDiskEndsTheTrackWithAClearMessageAndNoPartialFile) {
  const QString small = home.file(QStringLiteral("small"));
  QDir().mkpath(small);
  TestMount mount(small, TestMount::Tmpfs("64k"));
  if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  TSongRef song = Track(QStringLiteral("long"), QStringLiteral("Long"), 5);
  settings.ActiveFormat = fiWAV;  // 5 s of CD audio is 880 kB
  const std::vector<TConvertOutcome> out = RunConversion({song.get()}, small + QStringLiteral("/%F"), settings, env);
  ASSERT_EQ(out[0].Result, erFailed);
  EXPECT_TRUE(out[0].Error.contains(QStringLiteral("disk is full"))) << out[0].Error.toStdString();
  EXPECT_TRUE(QDir(small).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(Conversion, PreviewTakesTheWindowEndingWithTheTrackAndIsRemembered) {
  TSongRef song = Track(QStringLiteral("sixty"), QStringLiteral("Sixty"), 6);
  TFormatSettings preview = core.Conversion().Preview;
  ASSERT_EQ(preview.ActiveFormat, fiWMA);
  QString error;
  // 5 s from 4 s into a 6 s track: the window moves back to 1..6 s.
  ASSERT_EQ(MakeSongPreview(*song, 4000, 5000, preview, env, {}, &error), erOk) << error.toStdString();
  EXPECT_EQ(song->PreviewState, 1);
  EXPECT_EQ(song->PreviewName, QStringLiteral("The Band/Unknown/The Band - Sixty(pvw).wma"));
  const QString file = Settings()->PreviewDir + song->PreviewName;
  const double seconds = RunTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                              QStringLiteral("format=duration"), QStringLiteral("-of"),
                                                              QStringLiteral("default=nw=1:nk=1"), file}).trimmed().toDouble();
  EXPECT_NEAR(seconds, 5.1, 0.15);
  auto row = OpenString(QStringLiteral("SELECT PreviewState, PreviewName, PreviewStartTime, PreviewLength FROM Songs WHERE ID = ?"), {song->ID});
  EXPECT_EQ(row->Int(0), 1);
  EXPECT_EQ(row->Str(1), song->PreviewName);
  EXPECT_EQ(row->Int(2), 4000);
  EXPECT_EQ(row->Int(3), 5000);
  // Lost: made again under the same name. Another track of the same name gets " 1".
  QFile::remove(file);
  ASSERT_EQ(MakeSongPreview(*song, 0, 1000, preview, env, {}, &error), erOk) << error.toStdString();
  EXPECT_TRUE(QFile::exists(file));
  TSongRef twin = Track(QStringLiteral("twin"), QStringLiteral("Sixty"), 2);
  ASSERT_EQ(MakeSongPreview(*twin, 0, 1000, preview, env, {}, &error), erOk) << error.toStdString();
  EXPECT_EQ(twin->PreviewName, QStringLiteral("The Band/Unknown/The Band - Sixty(pvw) 1.wma"));
  // Only WMA makes previews.
  preview.ActiveFormat = fiOGG;
  EXPECT_EQ(MakePreview(song->SongPath, home.file(QStringLiteral("p.ogg")), 0, 1000, preview, env, {}, &error), erFailed);
  EXPECT_TRUE(error.startsWith(QStringLiteral("Just WMA format is supported for previews now")));
}

TEST_F(Conversion, FolderNamedInBytesThatAreNotUtf8) {
  TSongRef song = Track(QStringLiteral("latin"), QStringLiteral("Latin"));
  const QString folder = DecodePath(EncodePath(home.path()) + "/caf\xe9");  // a Latin-1 name
  for (const int format : {fiOGG, fiWAV, fiWMA}) {
    settings.ActiveFormat = format;
    const std::vector<TConvertOutcome> out = RunConversion({song.get()}, folder + QStringLiteral("/%F"), settings, env);
    ASSERT_EQ(out[0].Result, erOk) << format << " " << out[0].Error.toStdString();
    EXPECT_TRUE(PathIsFile(out[0].Target)) << format;
    EXPECT_GT(StoredSongIdOfPath(out[0].Target), 0) << format;
  }
}
