// WriteTags on every type it writes, read back by another tag reader (mutagen) and by FFmpeg,
// with the decoded audio the same before and after; a type that takes no tags, a read-only file
// and one that vanished are refused with the file untouched; the file keeps its date.
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>

#include "Comps/DialogService.h"
#include "Comps/MainThread.h"
#include "Comps/ThreadContext.h"
#include "TagFixtures.h"
#include "formats/FormatsHandler.h"
#include "formats/ReadSong.h"
#include "formats/TagWriting.h"

namespace {
// Each test gets the library from LibraryTest, the format plug-ins from the built program's
// plugins directory installed as the current registry, and scripted dialogs, so a read-only prompt
// gets the answer the test set.
class TagWriting : public tagtest::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // The registry is installed only after Load returns 1; any other result stops the test here.
    ASSERT_EQ(registry.Load(), 1);
    SetFormatRegistry(&registry);
    SetStoreVersion(3);
  }
  void TearDown() override {
    // The registry is unset before the base teardown, so nothing reaches this fixture's member
    // after it is destroyed.
    SetFormatRegistry(nullptr);
    LibraryTest::TearDown();
  }
  // A 2-second tone in the given container and codec, tagged "Old" by FFmpeg.
  QString Make(const QString& name, const QStringList& codec) {
    const QString path = home.file(name);
    // The codec arguments go between the input options and the metadata. An empty list leaves the
    // choice to ffmpeg, which picks a codec from the output name's extension.
    tagtest::Run(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                                       QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                       QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-ac"),
                                                       QStringLiteral("2")} +
                                               codec + QStringList{QStringLiteral("-metadata"), QStringLiteral("title=Old"), path});
    return path;
  }
  // The decoded audio's hash.
  static QByteArray Pcm(const QString& path) {
    // Decodes to raw 16-bit little-endian samples on standard output and hashes them, so a
    // rewritten container around the same audio gives the same hash.
    return QCryptographicHash::hash(tagtest::Run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                                            QStringLiteral("-i"), path, QStringLiteral("-f"),
                                                                            QStringLiteral("s16le"), QStringLiteral("-")}),
                                    QCryptographicHash::Sha1);
  }
  TFormatHandlers registry{BuiltProgram(QStringLiteral("plugins"))};
  // Tests set the reply with answer() before the write that asks the question.
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
};
}  // namespace

TEST_F(TagWriting, EveryWritableTypeIsReadBackByOtherReadersWithItsAudioUnchanged) {
  const struct {
    const char* name;
    QStringList codec;
  } cases[] = {
      {"a.mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}},
      {"a.flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}},
      {"a.ogg", {QStringLiteral("-c:a"), QStringLiteral("libvorbis")}},
      {"a.opus", {QStringLiteral("-c:a"), QStringLiteral("libopus")}},
      {"a.m4a", {QStringLiteral("-c:a"), QStringLiteral("aac")}},
      {"a.wma", {QStringLiteral("-c:a"), QStringLiteral("wmav2")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Make(QString::fromLatin1(c.name), c.codec);
    // Hashed before the write and compared with the hash taken after it at the end of the loop.
    const QByteArray audio = Pcm(path);
    struct stat before {};
    // The modification time before the write, in seconds and nanoseconds, feeds FileModified and
    // the check that the date survives.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    TSongListData song;
    song.SongPath = path;
    ASSERT_EQ(ReadSongFromFile(song, {}, false, true, false), rsOk);
    // Latin accents, an en dash and a CJK character exercise each writer's text encoding.
    song.SongTitle = QStringLiteral("Jóga – 新");
    song.Artist = QStringLiteral("Björk");
    song.Album = QStringLiteral("Homogenic");
    song.SetYear(1997);
    // Track number 3 is expected below, because the record keeps the track number less one.
    song.SetSongOrder(2);
    // WriteTags is given the file's own date; afterwards only the seconds are compared.
    song.FileModified = FileTimeToDayNumber(before.st_mtim.tv_sec, before.st_mtim.tv_nsec);
    ASSERT_EQ(WriteTags(song), wtOk);

    // Every value mutagen finds for each field, joined: a stale second value shows.
    const QJsonObject tags = tagtest::PythonJson(path, R"(
import mutagen
from mutagen.asf import ASF
f = mutagen.File(path, easy=True)
names = {'title': 'Title', 'artist': 'Author', 'album': 'WM/AlbumTitle', 'date': 'WM/Year', 'tracknumber': 'WM/TrackNumber'}
def values(k):
    if isinstance(f, ASF):
        return '|'.join(str(v) for key, vs in f.tags.items() if key.lower() == names[k].lower() for v in vs)
    return '|'.join(str(v) for v in (f.tags.get(k) or []))
print(json.dumps({k: values(k) for k in names}))
)");
    EXPECT_EQ(tags[QStringLiteral("title")].toString(), QStringLiteral("Jóga – 新"));
    EXPECT_EQ(tags[QStringLiteral("artist")].toString(), QStringLiteral("Björk"));
    EXPECT_EQ(tags[QStringLiteral("album")].toString(), QStringLiteral("Homogenic"));
    // Only the start is checked, so a format that stores more than the year still passes.
    EXPECT_TRUE(tags[QStringLiteral("date")].toString().startsWith(QStringLiteral("1997"))) << tags[QStringLiteral("date")].toString().toStdString();
    // Only the first character is checked, so a stored total after the number still passes.
    EXPECT_TRUE(tags[QStringLiteral("tracknumber")].toString().startsWith(u'3')) << tags[QStringLiteral("tracknumber")].toString().toStdString();
    // Asking for both format and stream tags covers containers that keep the title at either
    // level; csv=p=0 prints only the values.
    const QByteArray probed = tagtest::Run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                                       QStringLiteral("-show_entries"), QStringLiteral("format_tags=title:stream_tags=title"),
                                                                       QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    EXPECT_TRUE(QString::fromUtf8(probed).contains(QStringLiteral("Jóga – 新"))) << probed.toStdString();
    EXPECT_EQ(Pcm(path), audio);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  }
}

TEST_F(TagWriting, WhatCannotBeWrittenIsRefusedWithTheFileUntouched) {
  // With no codec arguments the WAV gets ffmpeg's default codec, and WriteTags refuses the type as
  // one without tags.
  const QString wav = Make(QStringLiteral("a.wav"), {});
  const QString mp3 = Make(QStringLiteral("b.mp3"), {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")});
  // Read-only for everyone, so a write needs the permission change that only a Yes answer makes.
  ASSERT_EQ(::chmod(QFile::encodeName(mp3).constData(), 0444), 0);
  const QByteArray wavBytes = ReadAll(wav), mp3Bytes = ReadAll(mp3);
  TSongListData song;
  song.SongTitle = QStringLiteral("New");
  song.SongPath = wav;
  EXPECT_EQ(WriteTags(song), wtNoTags);
  song.SongPath = mp3;
  {
    // With dialogs suppressed, a read-only file is refused without asking.
    TNoDialogsScope quiet;
    EXPECT_EQ(WriteTags(song), wtReadOnly);
  }
  dialogs->answer(mrNo);  // "read-only. Do you want to change it?"
  EXPECT_EQ(WriteTags(song), wtReadOnly);
  song.SongPath = home.file(QStringLiteral("gone.mp3"));
  // A file that does not exist is reported in the same way as a read-only one.
  EXPECT_EQ(WriteTags(song), wtReadOnly);
  EXPECT_EQ(ReadAll(wav), wavBytes);
  EXPECT_EQ(ReadAll(mp3), mp3Bytes);
  // Yes makes it writable for its owner, and the tag is written.
  song.SongPath = mp3;
  dialogs->answer(mrYes);
  EXPECT_EQ(WriteTags(song), wtOk);
  TSongListData read;
  read.SongPath = mp3;
  // Read back through the program's own reader, so the check sees the file and not the record.
  ASSERT_EQ(ReadSongFromFile(read, {}, false, true, false), rsOk);
  EXPECT_EQ(read.SongTitle, QStringLiteral("New"));
}

// On a full disk the file stays as it was and the write says why: MP3 (ID3 writer) and FLAC
// (format plug-in), with tags too large for the room they have.
TEST_F(TagWriting, AFullDiskLeavesTheFileAsItWasAndSaysSo) {
  // A 512 KiB tmpfs; where one cannot be mounted the test is skipped.
  TestMount disk(home.file(QStringLiteral("disk")), TestMount::Tmpfs("512k"));
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  for (const auto& [name, codec] : {std::pair{QStringLiteral("a.mp3"), QStringLiteral("libmp3lame")},
                                    std::pair{QStringLiteral("a.flac"), QStringLiteral("flac")}}) {
    const QString made = Make(name, {QStringLiteral("-c:a"), codec});
    const QString path = home.file(QStringLiteral("disk/") + name);
    WriteAll(path, ReadAll(made));
    const QByteArray before = ReadAll(path);
    // FillDisk takes the remaining room with a file named filler, which the end of each round
    // removes so that the next format can be copied in.
    FillDisk(home.file(QStringLiteral("disk")));
    TSongListData song;
    song.SongPath = path;
    song.SongTitle = QString(20000, u'x');  // far more than the tag's padding
    EXPECT_EQ(WriteTags(song), wtDiskFull) << name.toStdString();
    EXPECT_EQ(ReadAll(path), before);
    ASSERT_TRUE(QFile::remove(home.file(QStringLiteral("disk/filler"))));
  }
  // Only a.mp3 and a.flac may remain; a leftover temporary copy, hidden or not, would raise the
  // count.
  EXPECT_EQ(QDir(home.file(QStringLiteral("disk"))).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no copies left
}

// Synchronize Tags asks first; on Yes the songs' library values reach their files.
TEST_F(TagWriting, SynchronizeTagsWritesTheLibraryValuesAfterAsking) {
  const QString mp3 = Make(QStringLiteral("s.mp3"), {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")});
  TSongRef song = MakeRef<TSongListData>();
  song->SongPath = mp3;
  ASSERT_EQ(ReadSongFromFile(*song, {}, false, true, false), rsOk);
  song->SongTitle = QStringLiteral("From the library");
  dialogs->answer(mrNo);
  // A No answer writes nothing and returns false.
  EXPECT_FALSE(SynchronizeTags({song.get()}));
  // Stays -1 until the completion callback reports how many songs were written.
  int written = -1;
  dialogs->answer(mrYes);
  // The callback can arrive later through the main-thread queue, so the loop below runs queued
  // calls until it has set written.
  ASSERT_TRUE(SynchronizeTags({song.get()}, [&](int n) { written = n; }));
  while (written < 0) ProcessPendingMainThreadCalls();
  EXPECT_EQ(written, 1);
  TSongListData read;
  read.SongPath = mp3;
  ASSERT_EQ(ReadSongFromFile(read, {}, false, true, false), rsOk);
  EXPECT_EQ(read.SongTitle, QStringLiteral("From the library"));
}
