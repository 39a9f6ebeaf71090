/*
 * Checks IniFile against files on disk in a temporary home, covering parsing, lookups, edits,
 * saving and the static parse and format helpers. Most tests write raw bytes, load them, read or
 * change values, save, and compare the exact bytes written back. Together they pin down that
 * untouched lines survive byte for byte, that names match without regard to case, and that line
 * endings, a byte order mark and the encoding are handled as shown. Other tests cover which inputs
 * make Load fail, that a failed Save keeps the old file, and the extension list format.
 */
#include "core/IniFile.h"

#include <QFile>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

#include "support/TestSupport.h"

namespace {
}  // namespace

TEST(IniFile, KeepsEverythingItDoesNotTouchAndNamesAreCaseInsensitive) {
  TempHome home;
  const QString path = home.file(QStringLiteral("a.ini"));
  // The text mixes both comment styles, a line with no '=', a blank line, a value holding '=' and
  // two keys differing only in case; every line must come back unchanged after an untouched save.
  const QByteArray original =
      "; leading comment\n"
      "[System]\n"
      "TempDir = /tmp/x/ \n"
      "# hash comment\n"
      "Unknown=keep me = really\n"
      "not a key line\n"
      "\n"
      "[Other]\n"
      "A=1\n"
      "a=second copy\n";
  WriteAll(path, original);

  IniFile ini(path);
  ASSERT_EQ(ini.Load(), IniFile::LoadResult::Ok);
  // Section and key lookups ignore case, and the blanks around the value " /tmp/x/ " are dropped
  // when read.
  EXPECT_EQ(ini.ReadString(QStringLiteral("SYSTEM"), QStringLiteral("tempdir"), {}), QStringLiteral("/tmp/x/"));
  // Only the first '=' splits key from value, so the rest stays part of the value.
  EXPECT_EQ(ini.ReadString(QStringLiteral("system"), QStringLiteral("UNKNOWN"), {}), QStringLiteral("keep me = really"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Other"), QStringLiteral("a"), {}), QStringLiteral("1"));  // the first wins
  // Keys come back with the file's own spelling, in file order; comment and non-key lines are not
  // keys.
  EXPECT_EQ(ini.ReadSection(QStringLiteral("system")), (QStringList{QStringLiteral("TempDir"), QStringLiteral("Unknown")}));
  EXPECT_EQ(ini.Sections(), (QStringList{QStringLiteral("System"), QStringLiteral("Other")}));

  // Saving untouched gives the same bytes back.
  ASSERT_TRUE(ini.Save());
  // Even the trailing blank after the TempDir value is kept, because that line was never changed.
  EXPECT_EQ(ReadAll(path), original);

  // A change rewrites only its own line; new keys go after the section's last non-blank line.
  ini.WriteString(QStringLiteral("system"), QStringLiteral("TEMPDIR"), QStringLiteral("/var/tmp/"));
  // The rewritten TempDir line keeps the stored key spelling but loses the blanks around '='. New
  // lands after "not a key line", the last non-blank line of System, so the blank line before
  // [Other] stays in place.
  ini.WriteInteger(QStringLiteral("System"), QStringLiteral("New"), 5);
  // A section that does not exist yet is appended at the end, after one blank line.
  ini.WriteBool(QStringLiteral("Fresh"), QStringLiteral("Flag"), true);
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadAll(path),
            QByteArray("; leading comment\n"
                       "[System]\n"
                       "TempDir=/var/tmp/\n"
                       "# hash comment\n"
                       "Unknown=keep me = really\n"
                       "not a key line\n"
                       "New=5\n"
                       "\n"
                       "[Other]\n"
                       "A=1\n"
                       "a=second copy\n"
                       "\n"
                       "[Fresh]\n"
                       "Flag=1\n"));
}

TEST(IniFile, KeepsCrLfAndByteOrderMark) {
  TempHome home;
  const QString path = home.file(QStringLiteral("w.ini"));
  // A UTF-8 byte order mark followed by CRLF lines.
  WriteAll(path, "\xEF\xBB\xBF[Winamp]\r\nvolume=200\r\n");
  IniFile ini(path);
  ASSERT_EQ(ini.Load(), IniFile::LoadResult::Ok);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("winamp"), QStringLiteral("Volume"), 128), 200);
  ini.WriteInteger(QStringLiteral("Winamp"), QStringLiteral("volume"), 100);
  ASSERT_TRUE(ini.Save());
  // The edited line keeps its CRLF ending, and the mark is written back in front.
  EXPECT_EQ(ReadAll(path), QByteArray("\xEF\xBB\xBF[Winamp]\r\nvolume=100\r\n"));
}

// Each line keeps its own ending, added lines take the ending most lines have, and a Latin-1
// file comes back as UTF-8 with the same text (saying so in the trace).
TEST(IniFile, KeepsEachLineEndingAndWritesLatin1BackAsUtf8) {
  // Each row gives the bytes before, the exact bytes expected after the same three edits, and
  // whether the Latin-1 conversion trace line must appear.
  const struct {
    const char* name;
    QByteArray before, after;
    bool latin1;
  } rows[] = {
      {"Latin-1, LF lines and one CRLF line", "; caf\xE9\n[A]\nname=Bj\xF6rk\nx=1\r\n",
       "; caf\xC3\xA9\n[A]\nname=Bj\xC3\xB6rk\nx=2\r\nnew=\xC3\xA9t\xC3\xA9\n\n[B]\ny=1\n", true},
      {"CRLF throughout, no final line break", "[A]\r\nname=Bj\xC3\xB6rk\r\nx=1",
       "[A]\r\nname=Bj\xC3\xB6rk\r\nx=2\r\nnew=\xC3\xA9t\xC3\xA9\r\n\r\n[B]\r\ny=1\r\n", false},
      {"mostly CRLF, one LF line", "[A]\r\nname=Bj\xC3\xB6rk\n\r\nx=1\r\n",
       "[A]\r\nname=Bj\xC3\xB6rk\n\r\nx=2\r\nnew=\xC3\xA9t\xC3\xA9\r\n\r\n[B]\r\ny=1\r\n", false},
  };
  // All rows must read this value back, whether the file held it as one Latin-1 byte or as UTF-8.
  const QString bjork = QString::fromUtf8("Bj\xC3\xB6rk");
  // In row one, three LF lines outvote one CRLF line, so added lines use LF while x keeps its
  // CRLF. In row three, three CRLF lines outvote one LF line. In row two, the last line gains a
  // CRLF once lines follow it.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempHome home;
    const QString path = home.write(QStringLiteral("Cadenzo.ini"), row.before);
    TraceCapture trace;
    IniFile ini(path);
    ASSERT_EQ(ini.Load(), IniFile::LoadResult::Ok);
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("name"), {}), bjork);
    ini.WriteInteger(QStringLiteral("A"), QStringLiteral("x"), 2);
    ini.WriteString(QStringLiteral("A"), QStringLiteral("new"), QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    ini.WriteInteger(QStringLiteral("B"), QStringLiteral("y"), 1);
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadAll(path), row.after);
    const QString converted = QStringLiteral("IniFile - %1 held Latin-1 text; written back as UTF-8").arg(path);
    // The conversion is reported only for the Latin-1 row.
    EXPECT_EQ(trace.contains(converted), row.latin1);

    // Read again, the text is the same and a second save changes nothing.
    trace.clear();
    // The saved output is UTF-8 now, so a fresh load must not report a conversion, and saving it
    // again gives identical bytes.
    IniFile again(path);
    ASSERT_EQ(again.Load(), IniFile::LoadResult::Ok);
    EXPECT_EQ(again.ReadString(QStringLiteral("A"), QStringLiteral("name"), {}), bjork);
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(ReadAll(path), row.after);
    EXPECT_FALSE(trace.contains(converted));
  }
}

TEST(IniFile, ValueLineBreaksCannotCreateKeys) {
  TempHome home;
  IniFile ini(home.file(QStringLiteral("b.ini")));
  // Line breaks in a value must not start new lines in the file.
  ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("a\n[Evil]\nX=1"));
  ASSERT_TRUE(ini.Save());
  ASSERT_EQ(ini.Load(), IniFile::LoadResult::Ok);
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("Evil")));
  // Each line break came back as a single space, so no [Evil] section exists.
  EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), {}), QStringLiteral("a [Evil] X=1"));
}

TEST(IniFile, EraseSection) {
  TempHome home;
  IniFile ini(home.file(QStringLiteral("c.ini")));
  ini.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("1"));
  ini.WriteString(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("2"));
  ini.WriteString(QStringLiteral("B"), QStringLiteral("z"), QStringLiteral("3"));
  // Erasing with a lowercase name removes section B together with its keys.
  ini.EraseSection(QStringLiteral("b"));
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("B")));
  EXPECT_FALSE(ini.ValueExists(QStringLiteral("B"), QStringLiteral("z")));
  EXPECT_TRUE(ini.SectionExists(QStringLiteral("A")));
}

TEST(IniFile, TypedReadsFallBackToTheDefault) {
  TempHome home;
  const QString path = home.file(QStringLiteral("t.ini"));
  // Integer, bool, float and date-time values, some of them malformed.
  WriteAll(path,
           "[T]\n"
           "i1=42\n i2 = -7 \ni3=12abc\ni4=\ni5=0x10\n"
           "b1=0\nb2=1\nb3=2\nb4=yes\nb5=-1\nb6=\n"
           "f1=0.5\nf2=1e3\nf3=0,5\nf4=nan\nf5=abc\nf6=-15\n"
           "d1=2024-02-29 13:45:10\nd2=2024-13-01 00:00:00\nd3=2023-01-02\n");
  IniFile ini(path);
  ASSERT_EQ(ini.Load(), IniFile::LoadResult::Ok);
  const QString t = QStringLiteral("T");
  auto i = [&](const char* k) { return ini.ReadInteger(t, QLatin1String(k), 99); };
  EXPECT_EQ(i("i1"), 42);
  // The blanks around the key and the value are ignored.
  EXPECT_EQ(i("i2"), -7);
  // Trailing letters, an empty value and hex notation are all rejected, so 99 is returned.
  EXPECT_EQ(i("i3"), 99);
  EXPECT_EQ(i("i4"), 99);
  EXPECT_EQ(i("i5"), 99);
  EXPECT_EQ(i("missing"), 99);

  struct BoolCase {
    const char* key;
    bool def;
    bool expected;
  };
  // 0 reads as false, and 1, 2 and -1 read as true. The b4 rows give "yes" both defaults to show
  // it is rejected rather than read as either value; an empty value also falls back.
  for (const BoolCase& c : {BoolCase{"b1", true, false}, BoolCase{"b2", false, true}, BoolCase{"b3", false, true},
                            BoolCase{"b4", false, false}, BoolCase{"b4", true, true}, BoolCase{"b5", false, true},
                            BoolCase{"b6", true, true}, BoolCase{"missing", true, true}})
    EXPECT_EQ(ini.ReadBool(t, QLatin1String(c.key), c.def), c.expected) << c.key;

  // ParseFloat returns an optional, and 7.25 marks a rejected value.
  auto f = [&](const char* k) { return IniFile::ParseFloat(ini.ReadString(t, QLatin1String(k), {})).value_or(7.25); };
  EXPECT_DOUBLE_EQ(f("f1"), 0.5);
  EXPECT_DOUBLE_EQ(f("f2"), 1000.0);
  EXPECT_DOUBLE_EQ(f("f3"), 7.25);  // a comma is no decimal separator
  // Text such as nan is rejected along with words, while exponent notation like 1e3 is accepted.
  EXPECT_DOUBLE_EQ(f("f4"), 7.25);
  EXPECT_DOUBLE_EQ(f("f5"), 7.25);
  EXPECT_DOUBLE_EQ(f("f6"), -15.0);

  const QDateTime def(QDate(2000, 1, 1), QTime(0, 0));
  auto d = [&](const char* k) { return IniFile::ParseDateTime(ini.ReadString(t, QLatin1String(k), {})).value_or(def); };
  EXPECT_EQ(d("d1"), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10)));
  // Month 13 is rejected; a date without a time is read as midnight, and a leap day in a leap year
  // is accepted.
  EXPECT_EQ(d("d2"), def);
  EXPECT_EQ(d("d3"), QDateTime(QDate(2023, 1, 2), QTime(0, 0)));
}

TEST(IniFile, TypedWritesReadBackExactly) {
  TempHome home;
  const QString path = home.file(QStringLiteral("w.ini"));
  const QDateTime when(QDate(2023, 7, 4), QTime(9, 8, 7));
  {
    IniFile ini(path);
    const QString s = QStringLiteral("S");
    ini.WriteString(s, QStringLiteral("half"), IniFile::FormatFloat(0.5));
    // A whole number is written without a fraction, as "20".
    ini.WriteString(s, QStringLiteral("twenty"), IniFile::FormatFloat(20.0));
    ini.WriteString(s, QStringLiteral("third"), IniFile::FormatFloat(1.0 / 3.0));
    ini.WriteBool(s, QStringLiteral("no"), false);
    // Date and time are written zero-padded, with one blank between them.
    ini.WriteString(s, QStringLiteral("when"), IniFile::FormatDateTime(when));
    ASSERT_TRUE(ini.Save());
  }
  const QByteArray text = ReadAll(path);
  EXPECT_TRUE(text.contains("half=0.5\n"));
  EXPECT_TRUE(text.contains("twenty=20\n"));
  EXPECT_TRUE(text.contains("no=0\n"));
  EXPECT_TRUE(text.contains("when=2023-07-04 09:08:07\n"));
  IniFile ini(path);
  ASSERT_EQ(ini.Load(), IniFile::LoadResult::Ok);
  // A third must round-trip exactly, so FormatFloat writes enough digits to rebuild the same
  // double.
  EXPECT_EQ(IniFile::ParseFloat(ini.ReadString(QStringLiteral("S"), QStringLiteral("third"), {})), 1.0 / 3.0);
  EXPECT_EQ(IniFile::ParseDateTime(ini.ReadString(QStringLiteral("S"), QStringLiteral("when"), {})), when);
}

TEST(IniFile, LoadReportsMissingAndFailed) {
  TempHome home;
  IniFile missing(home.file(QStringLiteral("none.ini")));
  // A file that does not exist is reported as Missing rather than Failed.
  EXPECT_EQ(missing.Load(), IniFile::LoadResult::Missing);

  const QString binary = home.file(QStringLiteral("binary.ini"));
  // The explicit length of 11 keeps the NUL and the control bytes after it. Load fails, and even
  // the valid leading section is not kept.
  WriteAll(binary, QByteArray("[A]\nx=1\n\0\x01\x02", 11));
  IniFile bin(binary);
  EXPECT_EQ(bin.Load(), IniFile::LoadResult::Failed);
  EXPECT_FALSE(bin.SectionExists(QStringLiteral("A")));

  const QString huge = home.file(QStringLiteral("huge.ini"));
  {
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte over MaxFileSize; resize leaves a sparse file, so the test takes no real disk
    // space.
    ASSERT_TRUE(f.resize(IniFile::MaxFileSize + 1));  // sparse
  }
  EXPECT_EQ(IniFile(huge).Load(), IniFile::LoadResult::Failed);

  // The path of a folder is Failed, not Missing.
  EXPECT_EQ(IniFile(home.path()).Load(), IniFile::LoadResult::Failed);  // a folder

  // A Latin-1 file (not UTF-8) still reads.
  const QString latin = home.file(QStringLiteral("latin.ini"));
  WriteAll(latin, "[A]\nname=Bj\xF6rk\n");
  IniFile l(latin);
  ASSERT_EQ(l.Load(), IniFile::LoadResult::Ok);
  EXPECT_EQ(l.ReadString(QStringLiteral("A"), QStringLiteral("name"), {}), QString::fromUtf8("Bj\xC3\xB6rk"));
}

TEST(IniFile, FailedSaveLeavesTheOldFileIntact) {
  TempHome home;
  const QString path = home.file(QStringLiteral("s.ini"));
  const QByteArray old = "[A]\nx=old\n";
  WriteAll(path, old);
  IniFile ini(path);
  ASSERT_EQ(ini.Load(), IniFile::LoadResult::Ok);
  // An 8192-character value makes the file far larger than the 1024-byte limit set below.
  ini.WriteString(QStringLiteral("A"), QStringLiteral("x"), QString(8192, u'n'));
  {
    // The limit lasts only for this scope, so the checks after it run without it.
    FileSizeLimit limit(1024);
    EXPECT_FALSE(ini.Save());
  }
  EXPECT_FALSE(ini.ErrorString().isEmpty());
  EXPECT_EQ(ReadAll(path), old);
  // Hidden entries are listed too, so no temporary file is left beside s.ini.
  EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("s.ini")});
}

TEST(IniFile, ExtensionLists) {
  struct Case {
    const char* text;
    QStringList items;
  };
  // Empty items are dropped and duplicates that differ only in case keep their first spelling.
  // Items are sorted without regard to case, so CDA comes before mp3. Quotes protect ';' and
  // blanks, a doubled quote stands for one quote, a blank also separates items, and an unclosed
  // quote takes the rest of the text.
  const Case cases[] = {
      {"", {}},
      {"MP3", {QStringLiteral("MP3")}},
      {"WMA;mp3;CDA;;OGG", {QStringLiteral("CDA"), QStringLiteral("mp3"), QStringLiteral("OGG"), QStringLiteral("WMA")}},
      {"MP3;mp3;Mp3", {QStringLiteral("MP3")}},
      {"\"a;b\";\"c d\";E", {QStringLiteral("a;b"), QStringLiteral("c d"), QStringLiteral("E")}},
      {"\"say \"\"hi\"\"\";x", {QStringLiteral("say \"hi\""), QStringLiteral("x")}},
      {"MP3 OGG", {QStringLiteral("MP3"), QStringLiteral("OGG")}},
      {"\"unclosed;x", {QStringLiteral("unclosed;x")}},
  };
  for (const Case& c : cases) {
    const QStringList parsed = IniFile::ParseExtList(QLatin1String(c.text));
    EXPECT_EQ(parsed, c.items) << c.text;
    // Formatting a parsed list and parsing it again must give the same list.
    EXPECT_EQ(IniFile::ParseExtList(IniFile::FormatExtList(parsed)), parsed) << c.text;
  }
  // Output is sorted, and only items that hold ';' or a blank are quoted.
  EXPECT_EQ(IniFile::FormatExtList({QStringLiteral("WMA"), QStringLiteral("c d"), QStringLiteral("a;b"), QStringLiteral("MP3")}),
            QStringLiteral("\"a;b\";\"c d\";MP3;WMA"));
}
