// ReadSongFromFile: the plug-ins first, then the built-in readers by extension, the content
// signature over the reader's audio range, and the path guess before or after the tags.
#include <QCryptographicHash>
#include <QFile>
#include <cstdio>
#include <cstring>

#include "TagFixtures.h"
#include "core/FileNames.h"
#include "formats/FormatsHandler.h"
#include "formats/ReadSong.h"

using tagtest::LibraryTest;
using tagtest::Python;


namespace {
// Fixture for reading song files; teardown removes the test path guesser and the plug-in registry
// so that neither reaches later tests.
class ReadSong : public LibraryTest {
 protected:
  void TearDown() override {
    SetPathTagGuesser({});
    SetFormatRegistry(nullptr);
    LibraryTest::TearDown();
  }
  // A 3 s CBR MP3 tagged by mutagen with ID3v2.3 and ID3v1.
  QString TaggedMp3(const QString& name) {
    // The tone is encoded by lame at 128 kbps, then mutagen writes an ID3v2.3 and an ID3v1 tag
    // with track "3/10".
    const QString wav = home.file(QStringLiteral("tone.wav")), mp3 = home.file(name);
    tagtest::MakeTone(wav, 3);
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"), wav, mp3});
    Python(mp3,
           "from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK\nt = ID3()\nt.add(TIT2(encoding=1, text='Jóga'))\nt.add(TPE1(encoding=1, text='Björk'))\n"
           "t.add(TALB(encoding=1, text='Homogenic'))\nt.add(TRCK(encoding=1, text='3/10'))\n"
           "t.save(path, v1=2, v2_version=3)\n");
    return mp3;
  }
};
}  // namespace

TEST_F(ReadSong, Mp3GetsTechnicalDataTagsAndASignatureOverTheAudioOnly) {
  const QString mp3 = TaggedMp3(QStringLiteral("Jóga.MP3"));  // any letter case
  // The content signature is computed only with this setting on.
  EditSettings([](TSettingsValues& v) { v.UseMD5Signature = true; });
  TSongRef s = SongRecord(mp3);
  ASSERT_EQ(ReadSongFromFile(*s, {}, false, false, true), 0);
  EXPECT_EQ(s->ID, -1);
  EXPECT_EQ(s->FileLength, QFile(mp3).size());
  EXPECT_GT(s->FileModified, 40000.0);
  EXPECT_NEAR(s->SongLength, 3000, 60);
  EXPECT_EQ(s->BitRate, 128000);
  EXPECT_EQ(s->SamplingFrequency, 44100);
  EXPECT_EQ(s->Seekable, 1);
  EXPECT_EQ(s->SongTitle, QStringLiteral("Jóga"));
  EXPECT_EQ(s->Artist, QStringLiteral("Björk"));
  // Track "3/10" becomes SongOrder 2.
  EXPECT_EQ(s->SongOrder, 2);

  // The digest covers the audio between the ID3v2 tag and the ID3v1 tag, so retagging the file
  // does not change it.
  ASSERT_NE(s->Signature, nullptr);
  EXPECT_EQ(s->Signature->SignType, 2);
  const QByteArray bytes = ReadAll(mp3);
  // The ID3v2 size is four 7-bit bytes plus the 10-byte header.
  const qsizetype v2size = 10 + ((bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 | (bytes[8] & 0x7f) << 7 | (bytes[9] & 0x7f));
  // Drops the 128-byte ID3v1 tag at the end, leaving just the audio.
  const QByteArray audio = bytes.mid(v2size, bytes.size() - v2size - 128);
  const QByteArray md5 = QCryptographicHash::hash(audio, QCryptographicHash::Md5);
  int32_t part1 = 0;
  // SignPart1 is expected to hold the first four digest bytes in host byte order.
  std::memcpy(&part1, md5.constData(), 4);
  EXPECT_EQ(s->Signature->SignPart1, part1);

  // Changing a tag changes the title that is read, but the signature stays the same.
  Python(mp3, "from mutagen.id3 import ID3, TIT2\nt = ID3(path)\nt.add(TIT2(encoding=1, text='Bachelorette'))\nt.save(path, v1=2, v2_version=3)\n");
  TSongRef again = SongRecord(mp3);
  ASSERT_EQ(ReadSongFromFile(*again, {}, false, false, true), 0);
  EXPECT_EQ(again->SongTitle, QStringLiteral("Bachelorette"));
  ASSERT_NE(again->Signature, nullptr);
  EXPECT_EQ(again->Signature->SignPart1, part1);
}

TEST_F(ReadSong, DispatchByExtensionAndUnknownFiles) {
  const QString wav = home.file(QStringLiteral("a.Wav"));
  // A 2-second mono tone at 22050 Hz; "Wav" shows that the extension matches in any letter case.
  tagtest::MakeTone(wav, 2, 22050, 1);
  TSongRef w = SongRecord(wav);
  EXPECT_EQ(ReadSongFromFile(*w, {}, false, false, false), 0);
  EXPECT_EQ(w->SongLength, 2000);
  EXPECT_EQ(w->SamplingFrequency, 22050);
  EXPECT_EQ(w->Stereo, 0);

  struct Case {
    const char* name;
    QByteArray bytes;
    int result;
  };
  // A known extension with bad content gives rsUnreadable; an unknown or empty extension gives
  // rsNoReader.
  const Case cases[] = {
      {"broken.wav", "RIFF\x04\0\0\0WAVE", rsUnreadable},  // damaged
      {"broken.vqf", "not a vqf file", rsUnreadable},
      {"noise.mp3", QByteArray(5000, '\x11'), rsUnreadable},  // no frame, no tags: no MP3 file
      {"empty.wma", "", rsUnreadable},
      {"notes.txt", "hello", rsNoReader},
      {"track.", "x", rsNoReader},
  };
  for (const Case& c : cases) {
    const QString path = home.file(QString::fromLatin1(c.name));
    WriteAll(path, c.bytes);
    TSongRef s = SongRecord(path);
    EXPECT_EQ(ReadSongFromFile(*s, {}, false, false, true), c.result) << c.name;
    // The file length is filled in even when reading fails.
    EXPECT_EQ(s->FileLength, c.bytes.size()) << c.name;
  }
}

TEST_F(ReadSong, ThePathGuessRunsBeforeOrAfterTheTags) {
  const QString mp3 = TaggedMp3(QStringLiteral("a.mp3"));
  // The stub checks that the masks arrive unchanged and sets a title that can only have come from
  // the path.
  SetPathTagGuesser([](TSongListData& s, const QStringList& masks, bool) {
    ASSERT_EQ(masks, QStringList{QStringLiteral("%A - %S")});
    s.SongTitle = QStringLiteral("From the path");
  });
  const QStringList masks{QStringLiteral("%A - %S")};
  TSongRef tagsWin = SongRecord(mp3);
  // With both flags true, the tag title overrides the guessed one.
  ReadSongFromFile(*tagsWin, masks, true, true, false);
  EXPECT_EQ(tagsWin->SongTitle, QStringLiteral("Jóga"));
  TSongRef pathWins = SongRecord(mp3);
  // With the fourth argument false, the guessed title replaces the tag title.
  ReadSongFromFile(*pathWins, masks, true, false, false);
  EXPECT_EQ(pathWins->SongTitle, QStringLiteral("From the path"));
}

TEST_F(ReadSong, APluginThatHandlesTheFileComesFirst) {
  TFormatHandlers registry(BuiltProgram(QStringLiteral("plugins")));
  // One plug-in is loaded, and registering it makes ReadSongFromFile try it first for the FLAC
  // file.
  ASSERT_EQ(registry.Load(), 1);
  SetFormatRegistry(&registry);
  const QString flac = home.file(QStringLiteral("a.flac"));
  tagtest::Run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                 QStringLiteral("-i"), QStringLiteral("sine=duration=1"), QStringLiteral("-metadata"),
                                 QStringLiteral("title=Plug-in"), flac});
  TSongRef s = SongRecord(flac);
  EXPECT_EQ(ReadSongFromFile(*s, {}, false, false, false), 0);
  EXPECT_EQ(s->SongTitle, QStringLiteral("Plug-in"));
  EXPECT_NEAR(s->SongLength, 1000, 30);

  TGenTagReader reader(flac);
  reader.ReadTags();
  EXPECT_FALSE(reader.Failed);
  EXPECT_EQ(reader.Song().SongTitle, QStringLiteral("Plug-in"));
  // This path was never written, so the reader sets Failed.
  TGenTagReader other(home.file(QStringLiteral("x.wav")));
  other.ReadTags();
  EXPECT_TRUE(other.Failed);
}

TEST_F(ReadSong, AFileWithoutAnyTitleIsShownByItsName) {
  const QString wav = home.file(QStringLiteral("tone.wav"));
  tagtest::MakeTone(wav, 1);
  const QString untagged = home.file(QStringLiteral("weird name.v2.mp3"));
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), wav, untagged});
  TSongRef s = SongRecord(untagged);
  ASSERT_EQ(ReadSongFromFile(*s, {}, false, false, false), 0);
  // With no title tag, the file name without its last extension becomes the title.
  EXPECT_EQ(s->SongTitle, QStringLiteral("weird name.v2"));
  EXPECT_TRUE(s->Artist.isEmpty());
  // A name that is not UTF-8 shows its odd bytes as U+FFFD.
  const QString latin1 = DecodePath(EncodePath(home.path()) + "/caf\xe9.mp3");
  ASSERT_TRUE(QFile::copy(untagged, home.file(QStringLiteral("x.mp3"))));
  // Renames with raw bytes so the name on disk keeps the invalid byte.
  ASSERT_EQ(::rename(EncodePath(home.file(QStringLiteral("x.mp3"))).constData(), EncodePath(latin1).constData()), 0);
  TSongRef odd = SongRecord(latin1);
  ASSERT_EQ(ReadSongFromFile(*odd, {}, false, false, false), 0);
  EXPECT_EQ(odd->SongTitle, QStringLiteral("caf") + QChar(0xFFFD));
}
