// The example scripts shipped in scripts/examples/, run as the Scripts and Export menus run
// them, against a temporary library: their files, line for line.
#include <QJSEngine>
#include <gtest/gtest.h>

#include "appcore/AppCore.h"
#include "automation/AutomationContext.h"
#include "automation/Scripts.h"
#include "library/SongRows.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"
#include "support/TestSupport.h"

namespace {
// Each test gets a fresh home with three tracks under music/ and a script list naming the two
// example files.
class ExampleScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(core.Start(), QString());
    // The comma and the quotes in this title exercise CSV quoting and the path column.
    Store(QStringLiteral("Old, \"quoted\""), QStringLiteral("Band"), 1998, 61000);
    Store(QStringLiteral("Newer"), QStringLiteral("Band"), 2004, 185000);
    Store(QStringLiteral("Newest"), QStringLiteral("Other"), 2011, 3000);
    // EXAMPLES_DIR is joined to the literals at compile time. The csv entry has ScriptType=1,
    // while the m3u entry gives none and is found below as type 0.
    home.write(QStringLiteral("Scripts.ini"),
               "[csv]\nFileName=" EXAMPLES_DIR "/Export CSV.js\nLanguage=JavaScript\nScriptType=1\n"
               "[m3u]\nFileName=" EXAMPLES_DIR "/Playlist from query.js\nLanguage=JavaScript\n");
    // 0 means the list was read.
    ASSERT_EQ(manager.LoadScripts(home.file(QStringLiteral("Scripts.ini"))), 0);
    // Each run installs the automation objects into the engine the script runs in.
    objects = [this](QJSEngine& engine) { InstallAutomation(engine, context); };
  }
  void Store(const QString& title, const QString& artist, int year, int ms) {
    TSongRef s = MakeRef<TSongListData>();
    s->SongTitle = title;
    s->Artist = artist;
    s->Album = QStringLiteral("Album");
    s->Year = year;
    s->SongLength = ms;
    // Example: artist Band and title Newer give <home>/music/Band/Newer.mp3.
    s->SongPath = Music() + artist + u'/' + title + QStringLiteral(".mp3");
    s->SetMedia(MediaIdOfPath(s->SongPath, true));
    ASSERT_TRUE(StoreSong(*s));
  }
  QString Music() const { return home.path() + QStringLiteral("/music/"); }
  // Returns the first script of that type, or the first script when none has it.
  const TScriptData& Script(int type) const {
    for (const TScriptData& s : manager.Scripts())
      if (s.ScriptType == type) return s;
    return manager.Scripts().front();
  }

  // Declared first, so the home exists before core and the script manager are built from it.
  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  TAppCore core{TCoreParts::LibraryTool()};
  TAutomationContext context;
  TScriptManager manager{home.path() + u'/'};
  TScriptObjects objects;
};
}  // namespace

TEST_F(ExampleScripts, CsvExportOfTheLibrary) {
  // This is the file the save dialog answers with.
  dialogs->saveFile = home.file(QStringLiteral("tracks.csv"));
  ASSERT_EQ(manager.RunScript(Script(1), objects), 0);
  // Rows end in CRLF, and empty pieces are dropped, so the trailing line break adds no row.
  const QStringList lines = QString::fromUtf8(ReadAll(dialogs->saveFile)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  // A header and one row per track are expected.
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], QStringLiteral("Artist,Title,Album,Year,Length,Path"));
  // A field with a comma or a quote is wrapped in quotes, with each inner quote doubled. 61000 ms
  // prints as 1:01.
  EXPECT_EQ(lines[1], QStringLiteral("Band,\"Old, \"\"quoted\"\"\",Album,1998,1:01,\"%1Band/Old, \"\"quoted\"\".mp3\"").arg(Music()));
  // A plain field stays unquoted, and 3000 ms prints as 0:03.
  EXPECT_EQ(lines[3], QStringLiteral("Other,Newest,Album,2011,0:03,%1Other/Newest.mp3").arg(Music()));
  // Cancelled: nothing is written.
  dialogs->saveFile.clear();
  QFile::remove(home.file(QStringLiteral("tracks.csv")));
  ASSERT_EQ(manager.RunScript(Script(1), objects), 0);
  // Cancelling the save dialog leaves no file behind.
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("tracks.csv"))));
}

TEST_F(ExampleScripts, PlaylistOfRecentYears) {
  dialogs->saveFile = home.file(QStringLiteral("recent.m3u"));
  ASSERT_EQ(manager.RunScript(Script(0), objects), 0);
  // Only the 2011 and 2004 tracks appear, newest first, and the 1998 track is left out. EXTINF
  // gives whole seconds, so 3000 ms is 3 and 185000 ms is 185.
  EXPECT_EQ(QString::fromUtf8(ReadAll(dialogs->saveFile)),
            QStringLiteral("#EXTM3U\r\n#EXTINF:3,Other - Newest\r\n%1Other/Newest.mp3\r\n"
                           "#EXTINF:185,Band - Newer\r\n%1Band/Newer.mp3\r\n").arg(Music()));
}
