#pragma once
// The per-user stores that live apart from the settings file: window geometry, splitter
// positions, toolbar layouts and window transparency. They are kept with QSettings (ini format)
// in AppPaths::RegistryFile(), below "Software/Cadenzo/". Only widget-free logic is here; the
// widget code feeds it plain values. Main thread only.
#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

class QSettings;

// "Software/Cadenzo/" + subKey, e.g. RegistryKeyPath("Interface/Splitters").
QString RegistryKeyPath(const QString& subKey);
// The store itself, for owners of other keys ("CDs", "Interface/ListViews/<name>").
std::unique_ptr<QSettings> OpenRegistryStore();

bool RegistryKeyExists(const QString& subKey);
std::optional<int> RegistryReadInteger(const QString& subKey, const QString& name);
// A stored value as an integer, or as a boolean ("true"/"false" or a number); none when it is
// missing or unreadable.
std::optional<int> StoredInteger(const QVariant& value);
std::optional<bool> StoredBool(const QVariant& value);
void RegistryWriteValue(const QString& subKey, const QString& name, const QVariant& value);

// --- Form geometry ("Interface/Forms/<name>": Left, Top, Width, Height, State) ---

enum TFormWindowState { fwsNormal = 0, fwsMinimized = 1, fwsMaximized = 2 };

struct TFormGeometry {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int state = fwsNormal;
  bool designedPosition = false;  // true: place the form at left/top, no automatic placement
  bool operator==(const TFormGeometry&) const = default;
};

// What a form's key holds; a value that is missing or not an integer is nullopt.
struct TStoredFormValues {
  bool keyExists = false;
  std::optional<int> left, top, width, height, state;
};

TStoredFormValues LoadFormValues(const QString& formName);

// The geometry to show a form with. With a stored key: Left and Top, then (unless the form is
// a fixed-size dialog) Width and Height, the designed-position mode, and State (a stored
// minimized state is shown normal); the first missing value leaves itself and everything
// after it at the designed values. Then the form is moved back onto the screen: a left edge
// below 0 or a right edge beyond the screen's width puts Left at 0, likewise Top.
TFormGeometry RestoreFormGeometry(const TFormGeometry& designed, const TStoredFormValues& stored, bool fixedSize,
                                  QSize screen);

// The values a closing form stores: State always; the form's rectangle when it is already
// being destroyed and not maximized, else its normal (restored) rectangle.
struct TFormSaveInput {
  int state = fwsNormal;
  QRect current;  // the form's rectangle now
  QRect normal;   // the rectangle it has when restored
  bool destroying = false;
};
std::vector<std::pair<QString, int>> FormValuesToSave(const TFormSaveInput& in);
// Replaces the form's key with the given values.
void SaveFormValues(const QString& formName, const std::vector<std::pair<QString, int>>& values);

// --- Splitters ("Interface/Splitters": <control name>.Left / .Right / .Top / .Bottom) ---

enum class TSplitterAlign { Left, Right, Top, Bottom };
QString SplitterValueName(const QString& controlName, TSplitterAlign align);
// The stored size of the control; 0 or no value gives the designed size.
int LoadSplitterSize(const QString& controlName, TSplitterAlign align, int designedSize);
void SaveSplitterSize(const QString& controlName, TSplitterAlign align, int size);

// --- Toolbar layouts ("Interface/Toolbars" main window, "Interface/ToolbarsPlst" Now Playing) ---

enum class TToolbarSet { Main, NowPlaying };
QByteArray LoadToolbarLayout(TToolbarSet set);  // empty when none is stored
void SaveToolbarLayout(TToolbarSet set, const QByteArray& layout);

// --- Window transparency ("Transparency/<window name>": Alpha, Transparent, JustInactive) ---

class TTransparencySetting {
 public:
  TTransparencySetting() = default;
  explicit TTransparencySetting(QString windowName) : name_(std::move(windowName)) {}

  const QString& Name() const { return name_; }
  // Reads the three values when the key exists; a missing or bad value keeps the current one.
  void Load();
  // Replaces the key with the three values.
  void Save() const;

  int Alpha = 255;  // 0 (invisible) .. 255 (opaque)
  bool Transparent = false;
  bool JustInactive = false;  // transparent only while the window is inactive

  bool operator==(const TTransparencySetting&) const = default;

 private:
  QString name_;
};
