/*
 * Tests the stores that keep form geometry, splitter sizes, toolbar layouts and transparency
 * options in an INI file at AppPaths::RegistryFile, read here through QSettings.
 * RestoreFormGeometry is checked as a pure function of the designed geometry, the stored values, a
 * fixed-size flag and the screen size. The other tests use a TempHome, so each starts with an
 * empty store and can write raw keys to imitate hand edits. In the cases shown, values that are
 * missing or do not parse are treated as absent, and the designed or built-in value stays.
 */
#include "core/RegistryStores.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "core/AppPaths.h"

namespace {
TStoredFormValues Stored(std::optional<int> left, std::optional<int> top, std::optional<int> width,
                         std::optional<int> height, std::optional<int> state) {
  // keyExists is true, as if the form's key were present; std::nullopt marks a single value
  // missing from it.
  return TStoredFormValues{true, left, top, width, height, state};
}
}  // namespace

TEST(FormGeometry, RestoreRules) {
  // The last field of each expected result is true only when the stored Left, Top, Width and
  // Height were all used, and false when any designed value remains.
  const TFormGeometry designed{100, 50, 400, 300, fwsNormal, false};
  const QSize screen(1920, 1080);
  struct Case {
    const char* name;
    TStoredFormValues stored;
    bool fixedSize;
    TFormGeometry expected;
  };
  // Values are taken in the order Left, Top, Width, Height, State, and the first missing one stops
  // the rest. With Top missing only Left 10 is used; with Height missing the maximized State is
  // dropped too. A fixed-size form takes the stored position but keeps its designed 400x300 and
  // normal state. A window that leaves the 1920x1080 screen moves to 0: 1500+800 passes 1920,
  // while 1120+800 and 480+600 fit exactly.
  const Case cases[] = {
      {"no key", TStoredFormValues{}, false, designed},
      {"all values", Stored(10, 20, 800, 600, fwsNormal), false, {10, 20, 800, 600, fwsNormal, true}},
      {"maximized", Stored(10, 20, 800, 600, fwsMaximized), false, {10, 20, 800, 600, fwsMaximized, true}},
      {"minimized shows normal", Stored(10, 20, 800, 600, fwsMinimized), false, {10, 20, 800, 600, fwsNormal, true}},
      {"fixed size keeps its size and state", Stored(10, 20, 800, 600, fwsMaximized), true,
       {10, 20, 400, 300, fwsNormal, true}},
      {"missing Top stops the rest", Stored(10, std::nullopt, 800, 600, fwsMaximized), false,
       {10, 50, 400, 300, fwsNormal, false}},
      {"missing Height stops the rest", Stored(10, 20, 800, std::nullopt, fwsMaximized), false,
       {10, 20, 800, 300, fwsNormal, false}},
      {"missing State", Stored(10, 20, 800, 600, std::nullopt), false, {10, 20, 800, 600, fwsNormal, true}},
      {"off the right and bottom", Stored(1500, 900, 800, 600, fwsNormal), false, {0, 0, 800, 600, fwsNormal, true}},
      {"negative position", Stored(-5, -1, 800, 600, fwsNormal), false, {0, 0, 800, 600, fwsNormal, true}},
      {"exactly fits", Stored(1120, 480, 800, 600, fwsNormal), false, {1120, 480, 800, 600, fwsNormal, true}},
  };
  for (const Case& c : cases) {
    const TFormGeometry g = RestoreFormGeometry(designed, c.stored, c.fixedSize, screen);
    EXPECT_EQ(g, c.expected) << c.name << ": got " << g.left << "," << g.top << " " << g.width << "x" << g.height
                             << " state " << g.state << " designed " << g.designedPosition;
  }
}

TEST(FormGeometry, SaveAndLoadThroughTheStore) {
  TempHome home;
  // current is the rectangle on screen and normal is the one the window returns to; the loaded
  // values show which one was stored.
  const QRect current(5, 6, 700, 500), normal(50, 60, 640, 480);

  // Closing normally: the restored rectangle and the state.
  SaveFormValues(QStringLiteral("Main"), FormValuesToSave({fwsMaximized, current, normal, false}));
  // A normal close stores the normal rectangle 50,60 640x480 together with the maximized state.
  TStoredFormValues v = LoadFormValues(QStringLiteral("Main"));
  EXPECT_TRUE(v.keyExists);
  EXPECT_EQ(v.state, fwsMaximized);
  EXPECT_EQ(v.left, 50);
  EXPECT_EQ(v.top, 60);
  EXPECT_EQ(v.width, 640);
  EXPECT_EQ(v.height, 480);

  // Already being destroyed while maximized: only the state; the old values go with the key.
  SaveFormValues(QStringLiteral("Main"), FormValuesToSave({fwsMaximized, current, normal, true}));
  v = LoadFormValues(QStringLiteral("Main"));
  EXPECT_EQ(v.state, fwsMaximized);
  EXPECT_FALSE(v.left.has_value());
  EXPECT_FALSE(v.width.has_value());

  // When destroyed in the normal state, the current rectangle 5,6 700x500 is stored.
  SaveFormValues(QStringLiteral("Main"), FormValuesToSave({fwsNormal, current, normal, true}));
  v = LoadFormValues(QStringLiteral("Main"));
  EXPECT_EQ(v.left, 5);
  EXPECT_EQ(v.width, 700);

  EXPECT_FALSE(LoadFormValues(QStringLiteral("Other")).keyExists);

  // The key paths the store uses.
  QSettings raw(AppPaths::RegistryFile(), QSettings::IniFormat);
  // The width is stored as an integer under Interface/Forms/Main in the INI file.
  EXPECT_EQ(raw.value(QStringLiteral("Software/Cadenzo/Interface/Forms/Main/Width")).toInt(), 700);
}

TEST(FormGeometry, ValueThatIsNoNumberCountsAsMissing) {
  TempHome home;
  {
    // The writer goes out of scope at the closing brace, so the values reach the file before the
    // store reads them.
    QSettings raw(AppPaths::RegistryFile(), QSettings::IniFormat);
    raw.setValue(QStringLiteral("Software/Cadenzo/Interface/Forms/F/Left"), 10);
    raw.setValue(QStringLiteral("Software/Cadenzo/Interface/Forms/F/Top"), QStringLiteral("abc"));
  }
  const TStoredFormValues v = LoadFormValues(QStringLiteral("F"));
  EXPECT_TRUE(v.keyExists);
  EXPECT_EQ(v.left, 10);
  // "abc" does not parse as a number, so Top is absent although the key exists and Left is read.
  EXPECT_FALSE(v.top.has_value());
}

TEST(RegistryStores, SplittersAndToolbars) {
  TempHome home;
  // A splitter's value name is its name, a dot and the alignment.
  EXPECT_EQ(SplitterValueName(QStringLiteral("TreePanel"), TSplitterAlign::Bottom), QStringLiteral("TreePanel.Bottom"));
  EXPECT_EQ(LoadSplitterSize(QStringLiteral("TreePanel"), TSplitterAlign::Left, 250), 250);
  SaveSplitterSize(QStringLiteral("TreePanel"), TSplitterAlign::Left, 310);
  SaveSplitterSize(QStringLiteral("Info"), TSplitterAlign::Top, 0);
  EXPECT_EQ(LoadSplitterSize(QStringLiteral("TreePanel"), TSplitterAlign::Left, 250), 310);
  // Sizes are kept per alignment, so the saved Left value does not answer for Right.
  EXPECT_EQ(LoadSplitterSize(QStringLiteral("TreePanel"), TSplitterAlign::Right, 250), 250);
  EXPECT_EQ(LoadSplitterSize(QStringLiteral("Info"), TSplitterAlign::Top, 120), 120);  // 0 keeps the design

  EXPECT_TRUE(LoadToolbarLayout(TToolbarSet::Main).isEmpty());
  const QByteArray layout("\x00\x01\xff layout", 10);
  SaveToolbarLayout(TToolbarSet::Main, layout);
  // The layout is an arbitrary byte array and comes back unchanged.
  EXPECT_EQ(LoadToolbarLayout(TToolbarSet::Main), layout);
  // Each toolbar set has its own value. Saving Main leaves NowPlaying empty and creates
  // Interface/Toolbars but not Interface/ToolbarsPlst.
  EXPECT_TRUE(LoadToolbarLayout(TToolbarSet::NowPlaying).isEmpty());
  EXPECT_TRUE(RegistryKeyExists(QStringLiteral("Interface/Toolbars")));
  EXPECT_FALSE(RegistryKeyExists(QStringLiteral("Interface/ToolbarsPlst")));
}

TEST(RegistryStores, Transparency) {
  TempHome home;
  TTransparencySetting playlist(QStringLiteral("Playlist"));
  playlist.Load();  // no key: the designed values stay
  // Equality with a freshly built object shows that Load changed no field.
  EXPECT_EQ(playlist, TTransparencySetting(QStringLiteral("Playlist")));

  playlist.Alpha = 180;
  playlist.Transparent = true;
  playlist.JustInactive = true;
  playlist.Save();
  TTransparencySetting again(QStringLiteral("Playlist"));
  // A second object with the same name reads back all three fields.
  again.Load();
  EXPECT_EQ(again, playlist);

  TTransparencySetting equalizer(QStringLiteral("Equalizer"));
  equalizer.Load();
  // Keys are kept per name, so Equalizer finds no key yet and keeps Alpha 255 and Transparent
  // false.
  EXPECT_EQ(equalizer.Alpha, 255);
  EXPECT_FALSE(equalizer.Transparent);

  // Values edited by hand: out of range, written as numbers, not parsable.
  {
    QSettings raw(AppPaths::RegistryFile(), QSettings::IniFormat);
    raw.setValue(QStringLiteral("Software/Cadenzo/Transparency/Equalizer/Alpha"), 999);
    raw.setValue(QStringLiteral("Software/Cadenzo/Transparency/Equalizer/Transparent"), 1);
    raw.setValue(QStringLiteral("Software/Cadenzo/Transparency/Equalizer/JustInactive"), QStringLiteral("maybe"));
  }
  // Alpha 999 is out of range and reads as 255, the number 1 reads as true, and "maybe" reads as
  // false.
  equalizer.Load();
  EXPECT_EQ(equalizer.Alpha, 255);
  EXPECT_TRUE(equalizer.Transparent);
  EXPECT_FALSE(equalizer.JustInactive);
}
