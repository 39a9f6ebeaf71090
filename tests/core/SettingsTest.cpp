/*
 * Tests the settings module through its main cycle. ReadIniSettings fills a TSettingsValues
 * snapshot from the INI file at SettingsFilePath, Settings() hands out the current snapshot,
 * EditSettings publishes a changed copy, and WriteIniSettings saves it. Each key is described by a
 * TSettingKey in SettingKeys(), and the tests walk its type, section and Written and Folder flags,
 * so every key is covered without being listed. The fixture resets the module, scripts the dialogs
 * and records PlayerTypeChanged signals; ReadAgain resets before reading, as a new process would.
 * Hooks let other subsystems read and write their own sections within the same load and save.
 */
#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/resource.h>
#include <thread>

#include "support/TestSupport.h"
#include "core/AppManage.h"
#include "core/AppPaths.h"
#include "core/EventHub.h"
#include "core/PathUtils.h"
#include "core/SettingsKeys.h"

namespace {
// Gives "Section/Key" for failure messages.
QString KeyName(const TSettingKey& k) { return k.Section() + QLatin1Char('/') + k.Key(); }

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    dialogs_ = ScriptedDialogs::Install();
    QObject::connect(&Events(), &TEventHub::PlayerTypeChanged, &listener_,
                     [this](int oldKind, int newKind) { playerCalls_.push_back({oldKind, newKind}); });
  }
  void TearDown() override {
    // Clears this test's hooks and dialog service so that later tests start without them.
    SetSettingsHooks({});
    SetDialogService(nullptr);
    ResetSettings();
  }

  QString IniPath() const { return SettingsFilePath(); }
  IniFile LoadedIni() const {
    IniFile ini(IniPath());
    // A load that fails here fails the test instead of looking like an empty file.
    EXPECT_EQ(ini.Load(), IniFile::LoadResult::Ok);
    return ini;
  }
  // A fresh process reading the file again.
  int ReadAgain() {
    ResetSettings();
    return ReadIniSettings();
  }

  // A value different from every default, in the member's type.
  QString TestValue(const TSettingKey& k, int index) const {
    // Each value must differ from its default, so a key that is not read back shows up. index is 1
    // for the first key and counts every key, written or not, so integers run 1001, 1002… and
    // floats 1.25, 2.25…. Seconds use index % 60 to stay a valid time, and folder strings end in
    // "/" because folders are read back with one.
    switch (k.Type()) {
      case TSettingType::String:
        return k.Folder() ? home_.file(QStringLiteral("dirs/") + k.Key() + QLatin1Char('/'))
                          : QStringLiteral("v-") + k.Key();
      case TSettingType::Integer:
        return QString::number(1000 + index);
      case TSettingType::Bool:
        // Negating the built-in value makes the bool differ whatever its default is.
        return IniFile::FormatBool(!*IniFile::ParseBool(BuiltInText(k, BuiltInSettings())));
      case TSettingType::Float:
        return IniFile::FormatFloat(0.25 + index);
      case TSettingType::DateTime:
        return IniFile::FormatDateTime(QDateTime(QDate(2022, 3, 4), QTime(5, 6, index % 60)));
      case TSettingType::ExtList:
        // The quoted entry with a space checks that list quoting survives a write and a read.
        return QStringLiteral("\"a b\";X") + k.Key();
    }
    return {};
  }
  // Every written key at its test value, through the values and WriteIniSettings.
  TSettingsValues WriteTestValues() {
    // Starting from the current snapshot keeps the present values of keys that are not written.
    TSettingsValues expected = *Settings();
    int index = 0;
    for (const TSettingKey& k : SettingKeys()) {
      ++index;
      if (k.Written()) {
        // The value goes through the same text parser that a read uses, and a value it rejects
        // fails the test.
        EXPECT_TRUE(SetSettingFromText(expected, k, TestValue(k, index))) << KeyName(k).toStdString();
      }
    }
    // The whole copy is published in one edit before the write, which returns 0 on success.
    EditSettings([&](TSettingsValues& v) { v = expected; });
    EXPECT_EQ(WriteIniSettings(), 0);
    return expected;
  }

  TempHome home_;
  std::shared_ptr<ScriptedDialogs> dialogs_;
  std::vector<std::pair<int, int>> playerCalls_;
  QObject listener_;  // the connection to the hub ends with the test
};

}  // namespace

TEST_F(SettingsTest, FirstRunWritesEveryWrittenKeyWithItsBuiltInValue) {
  ASSERT_FALSE(QFileInfo::exists(IniPath()));
  // With no file, the read succeeds, counts as a first run and asks nothing.
  EXPECT_EQ(ReadIniSettings(), 0);
  EXPECT_TRUE(IsFirstRun());
  EXPECT_TRUE(dialogs_->asked.empty());

  const IniFile ini = LoadedIni();
  const TSettingsValues builtIn = BuiltInSettings();
  for (const TSettingKey& k : SettingKeys()) {
    const auto value = ini.Value(k.Section(), k.Key());
    // Keys that are not written, such as the proxy password, must not appear in a new file.
    if (!k.Written()) {
      EXPECT_FALSE(value.has_value()) << KeyName(k).toStdString();
      continue;
    }
    ASSERT_TRUE(value.has_value()) << KeyName(k).toStdString();
    // Each written key holds the text of its built-in value.
    EXPECT_EQ(*value, SettingText(builtIn, k)) << KeyName(k).toStdString();
  }
  // The keys whose missing-key default differs get their built-in value in a new file.
  EXPECT_EQ(ini.Value(QStringLiteral("Options"), QStringLiteral("AutomaticallyUpdateMovedFiles")), QStringLiteral("0"));
  EXPECT_EQ(ini.Value(QStringLiteral("Options"), QStringLiteral("ShowWarningPlayNotAccessible")), QStringLiteral("0"));
  EXPECT_EQ(ini.Value(QStringLiteral("Options"), QStringLiteral("NormalizePreventClipping")), QStringLiteral("1"));
  EXPECT_EQ(ini.Value(QStringLiteral("Options"), QStringLiteral("ScanExts")), QStringLiteral("CDA;M3U;MP3;OGG;VQF;WMA"));
  EXPECT_EQ(ini.Value(QStringLiteral("Masks"), QStringLiteral("PreviewMask")), QStringLiteral("%A/%L/%A - %S(pvw)"));
  // TempDir is the system temp path with a trailing "/".
  EXPECT_EQ(ini.Value(QStringLiteral("System"), QStringLiteral("TempDir")), QDir::tempPath() + QLatin1Char('/'));

  const auto v = Settings();
  // Folder defaults lie below the cache, data or program folder, and the read creates them.
  EXPECT_EQ(v->CacheDir, AppPaths::CacheDir() + QStringLiteral("VirtualCD/"));
  EXPECT_EQ(v->PreviewDir, AppPaths::CacheDir() + QStringLiteral("Previews/"));
  EXPECT_TRUE(QFileInfo(v->CacheDir).isDir());
  EXPECT_TRUE(QFileInfo(v->PreviewDir).isDir());
  EXPECT_EQ(v->DBName, AppPaths::DataDir() + QStringLiteral("Cadenzo.db"));
  EXPECT_EQ(v->WAPluginPath, AppPaths::ProgramDir() + QStringLiteral("plugins/"));
  EXPECT_EQ(v->WASkinPath, AppPaths::DataDir() + QStringLiteral("Skins/"));
  EXPECT_EQ(v->EqualizerDir, AppPaths::DataDir() + QStringLiteral("Equalizer/"));
  // With no player ini to read, the external player volume is 128 of 255.
  EXPECT_EQ(v->ExternalPlayerVolume, 128 / 255.0);
  // TreeBackground is kept relative to the data folder.
  EXPECT_EQ(MakeAbsolutePath(AppPaths::DataDir(), v->TreeBackground), AppPaths::DataDir() + QStringLiteral("Skins/tree.bmp"));
  EXPECT_EQ(CurrentPlayerType(), pkInternal);

  // The second start is no first run and reads the same values.
  EXPECT_EQ(ReadAgain(), 0);
  EXPECT_FALSE(IsFirstRun());
  const auto again = Settings();
  for (const TSettingKey& k : SettingKeys())
    EXPECT_EQ(SettingText(*again, k), SettingText(*v, k)) << KeyName(k).toStdString();
}

TEST_F(SettingsTest, OlderFileReadsMissingKeysAtTheirMissingKeyDefault) {
  // An existing file holding only PlayerType is not a first run. Its missing keys take their
  // missing-key defaults, which for the three flags below differ from a new file's values.
  WriteAll(IniPath(), "[System]\nPlayerType=2\n");
  EXPECT_EQ(ReadIniSettings(), 0);
  EXPECT_FALSE(IsFirstRun());
  const auto v = Settings();
  EXPECT_TRUE(v->AutomaticallyUpdateMovedFiles);
  EXPECT_TRUE(v->ShowWarningPlayNotAccessible);
  EXPECT_FALSE(v->NormalizePreventClipping);
  EXPECT_EQ(v->PlayerType, pkExternal);
  // Two notifications, both from pkNone: first to the internal player, then to the external one
  // that PlayerType=2 names.
  EXPECT_EQ(playerCalls_, (std::vector<std::pair<int, int>>{{pkNone, pkInternal}, {pkNone, pkExternal}}));
  EXPECT_EQ(CurrentPlayerType(), pkExternal);

  TSettingsValues expected = BuiltInSettings();
  for (const TSettingKey& k : SettingKeys()) {
    // Folder keys, DBName and PlayerType are skipped: the first two are built from paths, and
    // PlayerType comes from the file.
    if (k.Folder() || k.Key() == QLatin1String("PlayerType") || k.Key() == QLatin1String("DBName")) continue;
    SetSettingFromText(expected, k, WhenMissingText(k, expected));
    EXPECT_EQ(SettingText(*v, k), SettingText(expected, k)) << KeyName(k).toStdString();
  }
}

TEST_F(SettingsTest, ValuesSurviveAWriteAndAMissingSectionReadsAtItsDefaults) {
  ASSERT_EQ(ReadIniSettings(), 0);
  const TSettingsValues expected = WriteTestValues();
  auto expectedText = [&](const TSettingKey& k) {
    // Drive letters are read upper-cased.
    return k.Key() == QLatin1String("IgnoreDriveLetters") ? SettingText(expected, k).toUpper() : SettingText(expected, k);
  };

  ASSERT_EQ(ReadAgain(), 0);
  for (const TSettingKey& k : SettingKeys()) {
    if (k.Written()) {
      EXPECT_EQ(SettingText(*Settings(), k), expectedText(k)) << KeyName(k).toStdString();
    }
  }

  IniFile ini = LoadedIni();
  // Section names match regardless of case: "options" erases the [Options] section.
  ini.EraseSection(QStringLiteral("options"));
  ASSERT_TRUE(ini.Save());
  ASSERT_EQ(ReadAgain(), 0);
  const auto v = Settings();
  for (const TSettingKey& k : SettingKeys()) {
    if (!k.Written()) continue;
    // After the erase, Options keys fall back to their missing-key defaults, while other sections
    // keep the test values.
    const QString want = k.Section() == QLatin1String("Options") ? WhenMissingText(k, *v) : expectedText(k);
    EXPECT_EQ(SettingText(*v, k), want) << KeyName(k).toStdString();
  }
  // Spot checks of two missing-key defaults, true and 3.
  EXPECT_TRUE(v->AutomaticallyUpdateMovedFiles);
  EXPECT_EQ(v->PlaybackControl, 3);
}

TEST_F(SettingsTest, HandEditedValues) {
  const QString data = AppPaths::DataDir();
  const QString prog = AppPaths::ProgramDir();
  struct Case {
    QByteArray line;  // in [System] unless it names its own section
    std::function<void(const TSettingsValues&)> check;
  };
  // A relative DBName is resolved against the data folder and "../" is folded; a relative
  // WAPluginPath is resolved against the program folder and gets a "/". An empty folder value
  // gives the default. "0,7" is not a valid number and reads as 0.5. List entries lose their
  // quotes and come back sorted, and an unparsable PlayerType means the internal player.
  const std::vector<Case> cases = {
      {"DBName=data/x.db", [&](const TSettingsValues& v) { EXPECT_EQ(v.DBName, data + QStringLiteral("data/x.db")); }},
      {"DBName=../db/x.db",
       [&](const TSettingsValues& v) { EXPECT_EQ(v.DBName, QDir::cleanPath(data + QStringLiteral("../db/x.db"))); }},
      {"DBName=/srv/music/x.db", [](const TSettingsValues& v) { EXPECT_EQ(v.DBName, QStringLiteral("/srv/music/x.db")); }},
      {"IgnoreDriveLetters=ab", [](const TSettingsValues& v) { EXPECT_EQ(v.IgnoreDriveLetters, QStringLiteral("AB")); }},
      {"WAPluginPath=myplugins",
       [&](const TSettingsValues& v) { EXPECT_EQ(v.WAPluginPath, prog + QStringLiteral("myplugins/")); }},
      {"WAPluginPath=", [&](const TSettingsValues& v) { EXPECT_EQ(v.WAPluginPath, prog + QStringLiteral("plugins/")); }},
      {"WASkinPath=/usr/share/skins",
       [](const TSettingsValues& v) { EXPECT_EQ(v.WASkinPath, QStringLiteral("/usr/share/skins/")); }},
      {"CacheDir=", [](const TSettingsValues& v) {
         EXPECT_EQ(v.CacheDir, AppPaths::CacheDir() + QStringLiteral("VirtualCD/"));
       }},
      {"PlayerType=abc", [](const TSettingsValues& v) { EXPECT_EQ(v.PlayerType, pkInternal); }},
      {"[Player]\nVolume=0,7", [](const TSettingsValues& v) { EXPECT_EQ(v.Volume, 0.5); }},
      {"[Player]\nVolume=0.7", [](const TSettingsValues& v) { EXPECT_EQ(v.Volume, 0.7); }},
      {"[options]\nscanexts=wma;\"my ext\";mp3",
       [](const TSettingsValues& v) {
         EXPECT_EQ(v.ScanExts, (QStringList{QStringLiteral("mp3"), QStringLiteral("my ext"), QStringLiteral("wma")}));
       }},
      {"LastVersionCheck=2024-05-06 07:08:09", [](const TSettingsValues& v) {
         EXPECT_EQ(v.LastVersionCheck, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    // A line that starts with "[" brings its own section; any other goes below [System].
    const QByteArray text = c.line.startsWith('[') ? c.line + '\n' : "[System]\n" + c.line + '\n';
    WriteAll(IniPath(), text);
    ASSERT_EQ(ReadAgain(), 0);
    c.check(*Settings());
  }

  // A folder setting gets its trailing "/" and is created.
  const QString cache = home_.file(QStringLiteral("my cache"));
  // An absolute folder with a space in its name, not yet on disk.
  WriteAll(IniPath(), "[System]\nCacheDir=" + cache.toUtf8() + "\n");
  ASSERT_EQ(ReadAgain(), 0);
  EXPECT_EQ(Settings()->CacheDir, cache + QLatin1Char('/'));
  EXPECT_TRUE(QFileInfo(cache).isDir());
}

TEST_F(SettingsTest, ExternalPlayerFolderAndVolume) {
  const QString dir = home_.file(QStringLiteral("wa/"));
  QDir().mkpath(dir);
  // The player's ini uses CRLF line ends; volume 51 of 255 gives 0.2.
  WriteAll(dir + QStringLiteral("winamp.ini"), "[Winamp]\r\nvolume=51\r\n");
  // WinampDir comes from the executable's folder, so it ends up as dir.
  WriteAll(IniPath(), "[System]\nWinampPath=" + dir.toUtf8() + "winamp.exe\n");
  ASSERT_EQ(ReadIniSettings(), 0);
  EXPECT_EQ(Settings()->WinampDir, dir);
  EXPECT_DOUBLE_EQ(Settings()->ExternalPlayerVolume, 0.2);

  WriteAll(dir + QStringLiteral("winamp.ini"), "[Winamp]\nvolume=loud\n");
  ASSERT_EQ(ReadAgain(), 0);
  // A volume that does not parse falls back to 128/255.
  EXPECT_DOUBLE_EQ(Settings()->ExternalPlayerVolume, 128 / 255.0);

  // WinampDir written by hand wins over the executable's folder.
  WriteAll(IniPath(), "[System]\nWinampPath=/opt/wa/winamp.exe\nWinampDir=" + dir.toUtf8().chopped(1) + "\n");
  ASSERT_EQ(ReadAgain(), 0);
  // The hand-written folder lacks a trailing "/" and gets it back.
  EXPECT_EQ(Settings()->WinampDir, dir);
}

// On this platform no player path is found, so the result is empty.
TEST(WinampPath, NoneOnLinux) { EXPECT_TRUE(FindWinampPath().isEmpty()); }

TEST_F(SettingsTest, ProxyPasswordIsNeverWritten) {
  ASSERT_EQ(ReadIniSettings(), 0);  // first run
  EditSettings([](TSettingsValues& v) { v.ProxyPassword = QStringLiteral("typed"); });
  ASSERT_EQ(WriteIniSettings(), 0);
  // The raw bytes are checked as well as the key, so the typed text appears nowhere in the file.
  EXPECT_FALSE(ReadAll(IniPath()).contains("typed"));
  EXPECT_FALSE(LoadedIni().ValueExists(QStringLiteral("Proxy"), QStringLiteral("Password")));

  // A password the user put into the file is read and its line left alone.
  IniFile ini = LoadedIni();
  // Writes a password into the file by hand.
  ini.WriteString(QStringLiteral("Proxy"), QStringLiteral("Password"), QStringLiteral("from-file"));
  ASSERT_TRUE(ini.Save());
  ASSERT_EQ(ReadAgain(), 0);
  EXPECT_EQ(Settings()->ProxyPassword, QStringLiteral("from-file"));
  EditSettings([](TSettingsValues& v) { v.ProxyPassword = QStringLiteral("changed"); });
  // The save keeps the file's password line, while the value in memory stays "changed".
  ASSERT_EQ(WriteIniSettings(), 0);
  EXPECT_EQ(LoadedIni().Value(QStringLiteral("Proxy"), QStringLiteral("Password")), QStringLiteral("from-file"));
  EXPECT_EQ(Settings()->ProxyPassword, QStringLiteral("changed"));
}

TEST_F(SettingsTest, SectionsOfOtherSubsystemsSurviveAndHooksRun) {
  // A leading comment, sections of other subsystems and keys in [System] that this module does not
  // own must all survive a save.
  const QByteArray foreign =
      "; my settings\n"
      "[FilenameMappings]\n"
      "Map1=%A - %T\n"
      "[SongMasks]\n"
      "Mask0=%A\\%L\n"
      "[System]\n"
      "WinampDir=/opt/wa/\n"
      "DatabaseType=7\n"
      "[EncodingSettings]\n"
      "Bitrate=192\n"
      "[Equalizer]\n"
      "Band0=31\n"
      "Enabled=1\n"
      "[AutoScan]\n"
      "Folder0=/music|1|0\n";
  WriteAll(IniPath(), foreign);
  QStringList calls;
  TSettingsHooks hooks;
  // Each hook records the call, and the read hook reads from the same parsed file as the module.
  hooks.readOwnSections = [&](const IniFile& ini) {
    calls << QStringLiteral("read ") + ini.ReadString(QStringLiteral("SongMasks"), QStringLiteral("Mask0"), {});
  };
  hooks.writeOwnSections = [&](IniFile& ini) {
    calls << QStringLiteral("write");
    ini.WriteString(QStringLiteral("RipMasks"), QStringLiteral("Mask0"), QStringLiteral("%A"));
  };
  hooks.loadCdDriveSettings = [&] { calls << QStringLiteral("load CD"); };
  hooks.saveCdDriveSettings = [&] { calls << QStringLiteral("save CD"); };
  hooks.rebuildSongMasks = [&] { calls << QStringLiteral("masks"); };
  SetSettingsHooks(hooks);

  ASSERT_EQ(ReadIniSettings(), 0);
  EXPECT_TRUE(Settings()->EqualizerEnabled);
  EXPECT_EQ(Settings()->DatabaseType, 7);
  ASSERT_EQ(WriteIniSettings(), 0);
  // A read runs the own-sections hook, then the CD drive load, then the mask rebuild; a write runs
  // the own-sections hook and then the CD drive save.
  EXPECT_EQ(calls, (QStringList{QStringLiteral("read %A\\%L"), QStringLiteral("load CD"), QStringLiteral("masks"),
                                QStringLiteral("write"), QStringLiteral("save CD")}));

  const QByteArray after = ReadAll(IniPath());
  // Every foreign line is still present, and the comment and first section stay at the top.
  for (const QByteArray& line : foreign.split('\n')) EXPECT_TRUE(after.contains(line)) << line.toStdString();
  EXPECT_TRUE(after.startsWith("; my settings\n[FilenameMappings]\n"));
  EXPECT_EQ(LoadedIni().Value(QStringLiteral("RipMasks"), QStringLiteral("Mask0")), QStringLiteral("%A"));
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFile) {
  ASSERT_EQ(ReadIniSettings(), 0);
  const QByteArray old = ReadAll(IniPath());
  ASSERT_FALSE(old.isEmpty());
  EditSettings([](TSettingsValues& v) { v.PlayingMask = QStringLiteral("changed"); });
  {
    FileSizeLimit limit(64);
    // Within this scope the save fails with -1.
    EXPECT_EQ(WriteIniSettings(), -1);
  }
  // The user is told once, with an error and an OK button only.
  ASSERT_EQ(dialogs_->asked.size(), 1u);
  EXPECT_EQ(dialogs_->asked[0].text, QStringLiteral("Problem with ini file."));
  EXPECT_EQ(dialogs_->asked[0].kind, mtError);
  EXPECT_EQ(dialogs_->asked[0].buttons, Btn(mbOK));
  // The old file is kept byte for byte.
  EXPECT_EQ(ReadAll(IniPath()), old);
  EXPECT_EQ(WriteIniSettings(), 0);  // the disk has room again
  EXPECT_EQ(LoadedIni().Value(QStringLiteral("Masks"), QStringLiteral("PlayingMask")), QStringLiteral("changed"));
}

// A settings file that exists but cannot be read: the user is told, the built-in values are
// used, and no save replaces the file with them.
TEST_F(SettingsTest, UnreadableFileIsReportedAndNeverReplacedByDefaults) {
  // The explicit length of 32 keeps the three NUL bytes and the "binary" that follow the text.
  const QByteArray garbage("[Options]\nScanExts=MP3\n\0\0\0binary", 32);
  const QString inside = IniPath() + QStringLiteral("/keep.txt");
  const struct {
    const char* name;
    std::function<bool()> make;  // false: not possible for this user
    std::function<bool()> untouched;
  } rows[] = {
      {"not text", [&] { WriteAll(IniPath(), garbage); return true; },
       [&] { return ReadAll(IniPath()) == garbage; }},
      {"a folder in its place",
       [&] {
         QDir().mkpath(IniPath());
         WriteAll(inside, "[Options]\nScanExts=MP3\n");
         return true;
       },
       [&] { return QFileInfo(IniPath()).isDir() && ReadAll(inside) == "[Options]\nScanExts=MP3\n"; }},
      {"no read permission",
       [&] {
         WriteAll(IniPath(), "[Options]\nScanExts=MP3\n");
         ::chmod(QFile::encodeName(IniPath()).constData(), 0);
         return ::geteuid() != 0;  // root reads it all the same
       },
       [&] {
         ::chmod(QFile::encodeName(IniPath()).constData(), 0600);
         return ReadAll(IniPath()) == "[Options]\nScanExts=MP3\n";
       }},
  };
  // Each row starts with neither a file nor a folder at the path.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QFile::remove(IniPath());
    QDir(IniPath()).removeRecursively();
    dialogs_->asked.clear();
    // A row that cannot be set up for this user only runs its check, which also undoes its setup.
    if (!row.make()) {
      ASSERT_TRUE(row.untouched());
      continue;
    }
    TraceCapture trace;
    // The read fails with -1 and is no first run; the built-in values are used, and one warning
    // names the file.
    EXPECT_EQ(ReadAgain(), -1);
    EXPECT_FALSE(IsFirstRun());
    EXPECT_EQ(Settings()->ScanExts, BuiltInSettings().ScanExts);
    ASSERT_EQ(dialogs_->asked.size(), 1u);
    EXPECT_EQ(dialogs_->asked[0].kind, mtWarning);
    EXPECT_TRUE(dialogs_->asked[0].text.contains(IniPath() + QStringLiteral(" cannot be read")))
        << dialogs_->asked[0].text.toStdString();
    // Later saves refuse without asking again and leave a trace line, and OpenSettingsFile returns
    // nullptr.
    EXPECT_EQ(WriteIniSettings(), -1);
    EXPECT_EQ(dialogs_->asked.size(), 1u) << "told once, at start";
    EXPECT_TRUE(trace.contains(QStringLiteral("Settings not written: %1 could not be read at start").arg(IniPath())));
    EXPECT_EQ(OpenSettingsFile(), nullptr);
    // In the permission row, untouched() restores the mode before comparing the contents.
    EXPECT_TRUE(row.untouched());
  }

  // Without a window (a tool) the same warning goes to stderr.
  QFile::remove(IniPath());
  ASSERT_TRUE(QDir().mkpath(IniPath()));
  SetDialogService(nullptr);
  // With no dialog service, the warning is captured from stderr.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadAgain(), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find((IniPath() + QStringLiteral(" cannot be read")).toStdString()), std::string::npos) << err;
  // Scripted dialogs are installed again for the rest of the test.
  dialogs_ = ScriptedDialogs::Install();
  QDir(IniPath()).removeRecursively();

  // A file that turns unreadable after a good start is not replaced either.
  WriteAll(IniPath(), "[Options]\nScanExts=MP3\n");
  ASSERT_EQ(ReadAgain(), 0);
  WriteAll(IniPath(), garbage);
  // After a good read, a file that has turned unreadable is kept: the save returns -1 and asks
  // nothing.
  EXPECT_EQ(WriteIniSettings(), -1);
  EXPECT_EQ(ReadAll(IniPath()), garbage);
  EXPECT_TRUE(dialogs_->asked.empty());
}

TEST_F(SettingsTest, OpenSettingsFileAndInstanceFlag) {
  // Before any read and with no file, OpenSettingsFile returns an empty, non-null ini.
  auto fresh = OpenSettingsFile();
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->Sections().isEmpty());
  WriteAll(IniPath(), "[System]\nStartJustOneInstance=0\nLastVersionNotified=1.5\n");
  ASSERT_EQ(ReadIniSettings(), 0);
  // A read copies StartJustOneInstance into AppState, and a later write updates it again.
  EXPECT_FALSE(AppState().StartJustOneInstance);
  EXPECT_EQ(Settings()->LastVersionNotified, QStringLiteral("1.5"));
  auto ini = OpenSettingsFile();
  ASSERT_NE(ini, nullptr);
  // An ini opened after the read shows the hand-written keys.
  EXPECT_EQ(ini->ReadString(QStringLiteral("System"), QStringLiteral("LastVersionNotified"), {}), QStringLiteral("1.5"));
  EditSettings([](TSettingsValues& v) { v.StartJustOneInstance = true; });
  ASSERT_EQ(WriteIniSettings(), 0);
  EXPECT_TRUE(AppState().StartJustOneInstance);
}

TEST_F(SettingsTest, ReadersSeeWholeSnapshots) {
  const auto before = Settings();
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      const auto v = Settings();
      // A snapshot is whole when the server is "s" plus its port; the state before the first edit
      // is excused by its port of 80.
      if (v->ProxyServer != QStringLiteral("s") + QString::number(v->ProxyPort) && v->ProxyPort != 80) ++torn;
    }
  });
  // Each of the 500 edits changes both fields in one copy, so a reader that saw only one of them
  // would count as torn.
  for (int i = 1; i <= 500; ++i)
    EditSettings([i](TSettingsValues& v) {
      v.ProxyServer = QStringLiteral("s") + QString::number(i);
      v.ProxyPort = i;
    });
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(before->ProxyPort, 80);  // a snapshot never changes
  EXPECT_EQ(Settings()->ProxyPort, 500);
}
