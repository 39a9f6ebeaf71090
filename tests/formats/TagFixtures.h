#pragma once
// Fixtures of the tag tests: audio made by sox/lame/ffmpeg, tags written and checked by
// mutagen (python3), a library with the genre and value lists.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/Lists.h"
#include "library/SongData.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"

namespace tagtest {

// Runs a tool; an exit code other than 0 fails the test. Returns standard output.
inline QByteArray Run(const QString& program, const QStringList& args) { return RunTool(program, args); }

// A sine tone of `seconds` at `rate` Hz with `channels` channels, written as WAV by sox.
inline void MakeTone(const QString& wav, double seconds, int rate = 44100, int channels = 2) {
  Run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                              QString::number(channels), wav, QStringLiteral("synth"), QString::number(seconds),
                              QStringLiteral("sine"), QStringLiteral("440")});
}

// Python with mutagen; the script sees `path` (the file) and `arg` (a JSON value).
inline QByteArray Python(const QString& path, const char* script, const QJsonValue& arg = {}) {
  const QString prelude = QStringLiteral(
      "import sys, json\nfrom mutagen.id3 import *\nfrom mutagen.asf import *\n"
      "path = sys.argv[1]\narg = json.loads(sys.argv[2])['v']\n");
  const QJsonObject wrapped{{QStringLiteral("v"), arg}};
  return Run(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), prelude + QString::fromUtf8(script), path,
              QString::fromUtf8(QJsonDocument(wrapped).toJson(QJsonDocument::Compact))});
}

inline QJsonObject PythonJson(const QString& path, const char* script, const QJsonValue& arg = {}) {
  return QJsonDocument::fromJson(Python(path, script, arg)).object();
}

// A library in a fresh home, prepared as at start (OpenReadyLibrary).
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
  }
  void TearDown() override {
    ResetSettings();
    SetLibraryConnection(nullptr);
  }
  static void SetStoreVersion(int kinds) {
    EditSettings([kinds](TSettingsValues& v) { v.StoreID3TagVersion = kinds; });
  }
  QString Copy(const QString& from, const QString& name) {
    const QString to = home.file(name);
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(from, to));
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    return to;
  }

  TempHome home;
};

}  // namespace tagtest
