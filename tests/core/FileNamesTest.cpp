#include "core/FileNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {
QString Escapes(std::initializer_list<int> bytes) {
  QString s;
  for (int b : bytes) s += QChar(static_cast<char16_t>(0xEF00 + b));
  return s;
}

bool HasReplacement(const QString& s) { return s.contains(QChar::ReplacementCharacter); }
}  // namespace

TEST(FileNames, DecodesAndGivesTheBytesBack) {
  struct Case {
    QByteArray bytes;
    QString text;  // what DecodePath gives
  };
  const Case cases[] = {
      {"plain.mp3", QStringLiteral("plain.mp3")},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.mp3", QStringLiteral("café 日本.mp3")},
      {"\xf0\x9f\x8e\xb5 \xf4\x8f\xbf\xbf", QString::fromUtf8("\xf0\x9f\x8e\xb5 \xf4\x8f\xbf\xbf")},  // 4 bytes, U+10FFFF
      {"\xee\xbd\xbf", QString(QChar(0xEF7F))},  // just below the escapes: an ordinary character
      {"\xef\xbb\xbf\xef\xbb\xbf", QString(2, QChar(0xFEFF))},  // byte order marks are characters too
      {"\xe9\xef\xbb\xbf", Escapes({0xE9}) + QChar(0xFEFF)},
      {"caf\xe9.mp3", QStringLiteral("caf") + Escapes({0xE9}) + QStringLiteral(".mp3")},  // Latin-1
      {"\x80" "a\xff", Escapes({0x80}) + u'a' + Escapes({0xFF})},                      // lone bytes
      {"\xe2\x82" "x", Escapes({0xE2, 0x82}) + u'x'},                                   // truncated
      {"a\xf0\x9f\x8e", u'a' + Escapes({0xF0, 0x9F, 0x8E})},                            // truncated at the end
      {"\xc0\xaf\xe0\x80\xaf", Escapes({0xC0, 0xAF, 0xE0, 0x80, 0xAF})},                // overlong "/"
      {"\xed\xa0\x80", Escapes({0xED, 0xA0, 0x80})},                                    // a surrogate
      {"\xf4\x90\x80\x80", Escapes({0xF4, 0x90, 0x80, 0x80})},                          // above U+10FFFF
      // A name that really holds an escape character keeps its three bytes apart: the text
      // never equals the one of the single byte 0x80.
      {"\xee\xbe\x80.mp3", Escapes({0xEE, 0xBE, 0x80}) + QStringLiteral(".mp3")},
      {"\xc3\xa9\xe9\xc3\xa9", QStringLiteral("é") + Escapes({0xE9}) + QStringLiteral("é")},
  };
  for (const Case& c : cases) {
    const QString text = DecodePath(c.bytes);
    EXPECT_EQ(text, c.text) << c.bytes.toHex().constData();
    EXPECT_EQ(EncodePath(text), c.bytes) << c.bytes.toHex().constData();
    const bool valid = !HasEscapedBytes(c.text);
    EXPECT_EQ(HasEscapedBytes(text), !valid) << c.bytes.toHex().constData();
    const QString shown = ShownPath(text);
    EXPECT_FALSE(HasEscapedBytes(shown));
    EXPECT_EQ(HasReplacement(shown), !valid) << c.bytes.toHex().constData();
    if (valid) {
      EXPECT_EQ(shown, text);
    }
  }
}

// Every one- and two-byte name and the three-byte ones that begin a long sequence: the bytes
// come back exactly, and a name Qt decodes cleanly decodes as Qt does.
TEST(FileNames, EveryShortNameRoundTrips) {
  const auto check = [](std::initializer_list<int> list) {
    QByteArray bytes;
    for (int b : list) bytes += static_cast<char>(b);
    const QString text = DecodePath(bytes);
    ASSERT_EQ(EncodePath(text), bytes) << bytes.toHex().constData();
    const QString qt = QString::fromUtf8(bytes);
    const bool escapeChar = std::any_of(qt.begin(), qt.end(), [](QChar c) { return c.unicode() >= 0xEF80 && c.unicode() <= 0xEFFF; });
    if (qt.toUtf8() == bytes && !escapeChar) {
      ASSERT_EQ(text, qt) << bytes.toHex().constData();
    }
  };
  for (int a = 1; a < 256; ++a) {
    check({a});
    for (int b = 1; b < 256; ++b) {
      check({a, b});
      if (a >= 0xE0 && a <= 0xF4)
        for (int c : {0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF}) {
          check({a, b, c});
          check({a, b, c, 0x80});
        }
    }
  }
}

// Text DecodePath never makes is taken as written: escapes that together are valid UTF-8 do
// not turn into the name "é".
TEST(FileNames, ForeignEscapesAreNotBytes) {
  const QString text = Escapes({0xC3, 0xA9});
  EXPECT_EQ(EncodePath(text), text.toUtf8());
  EXPECT_NE(EncodePath(text), QByteArray("\xc3\xa9"));
}

// Files whose names differ only in how they are not UTF-8 are told apart on the disk.
TEST(FileNames, OpensTheFileOfTheExactBytes) {
  TempHome dir;
  const QByteArray folder = QFile::encodeName(dir.path()) + '/';
  const QByteArray names[] = {"caf\xe9.mp3", "caf\xc3\xa9.mp3", "caf\xee\xbf\xa9.mp3", "\x80.mp3", "\xee\xbe\x80.mp3"};
  for (const QByteArray& n : names) {
    FILE* f = std::fopen((folder + n).constData(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(n.constData(), f);
    std::fclose(f);
  }
  const QString base = DecodePath(folder);
  for (const QByteArray& n : names) {
    const QString path = base + DecodePath(n);
    EXPECT_TRUE(PathIsFile(path));
    EXPECT_TRUE(PathIsReadable(path));
    EXPECT_FALSE(PathIsFolder(path));
    EXPECT_EQ(CanonicalPath(path), CanonicalPath(base) + u'/' + DecodePath(n));
    QFile file(path);
    QString error;
    ASSERT_TRUE(OpenPathFile(file, path, QIODevice::ReadOnly, &error)) << error.toStdString();
    EXPECT_EQ(file.readAll(), n);
  }
  EXPECT_FALSE(PathExists(base + DecodePath("caf\xe8.mp3")));
  QFile missing;
  QString error;
  EXPECT_FALSE(OpenPathFile(missing, base + DecodePath("caf\xe8.mp3"), QIODevice::ReadOnly, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(PathIsFolder(base));
  EXPECT_EQ(AbsolutePath(base + QStringLiteral("./x/../") + DecodePath(names[0])), base + DecodePath(names[0]));
}

TEST(FileNames, OnlyStaleTemporariesOfTheGivenPrefixAreRemoved) {
  TempHome home;
  const auto make = [&](const QString& name, int ageSeconds) {
    const QString path = home.write(name, "x");
    const timespec times[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    return path;
  };
  const QString stale = make(QStringLiteral("a.mp3.cdz-111111"), 3600);
  const QString fresh = make(QStringLiteral("a.mp3.cdz-222222"), 10);  // a write in progress
  const QString other = make(QStringLiteral("b.mp3.cdz-333333"), 3600);
  const QString music = make(QStringLiteral("a.mp3"), 3600);
  ASSERT_EQ(::symlink(QFile::encodeName(music).constData(), QFile::encodeName(home.file(QStringLiteral("a.mp3.cdz-link"))).constData()), 0);
  EXPECT_EQ(RemoveStaleTemporaries(home.path(), "a.mp3.cdz-"), 1);
  EXPECT_FALSE(QFile::exists(stale));
  for (const QString& kept : {fresh, other, music, home.file(QStringLiteral("a.mp3.cdz-link"))}) EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();
}
