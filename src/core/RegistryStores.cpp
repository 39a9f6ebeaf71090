/*
 * Stores interface state (form geometry, splitter sizes, toolbar layouts, transparency) below
 * "Software/Cadenzo/" in an INI file read through QSettings. Each read or write opens its own
 * QSettings through OpenRegistryStore, so the helpers share no state between calls. StoredInteger
 * and StoredBool parse stored text leniently. Forms and transparency remove their whole group
 * before writing, so values left from an earlier save do not survive.
 */
#include "core/RegistryStores.h"

#include <QSettings>
#include <algorithm>

#include "core/AppPaths.h"

namespace {
const QString kFormsKey = QStringLiteral("Interface/Forms/");
const QString kSplittersKey = QStringLiteral("Interface/Splitters");

// Same key layout as RegistryReadInteger, but the value is parsed by StoredBool.
std::optional<bool> ReadBoolValue(const QString& subKey, const QString& name) {
  return StoredBool(OpenRegistryStore()->value(RegistryKeyPath(subKey) + QLatin1Char('/') + name));
}
}  // namespace

QString RegistryKeyPath(const QString& subKey) { return QStringLiteral("Software/Cadenzo/") + subKey; }

std::unique_ptr<QSettings> OpenRegistryStore() {
  // Each call builds a fresh QSettings owned by the caller; its destructor writes pending changes
  // to the file.
  return std::make_unique<QSettings>(AppPaths::RegistryFile(), QSettings::IniFormat);
}

bool RegistryKeyExists(const QString& subKey) {
  const auto settings = OpenRegistryStore();
  // beginGroup limits allKeys to this subtree, so the key exists when at least one value lies
  // anywhere below it; an empty group counts as missing.
  settings->beginGroup(RegistryKeyPath(subKey));
  return !settings->allKeys().isEmpty();
}

std::optional<int> RegistryReadInteger(const QString& subKey, const QString& name) {
  return StoredInteger(OpenRegistryStore()->value(RegistryKeyPath(subKey) + QLatin1Char('/') + name));
}

std::optional<int> StoredInteger(const QVariant& v) {
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  // The value is read as trimmed text: " 42 " gives 42, while "4x" or an absent value gives
  // nullopt.
  const int n = v.toString().trimmed().toInt(&ok);
  return ok ? std::optional<int>(n) : std::nullopt;
}

std::optional<bool> StoredBool(const QVariant& v) {
  if (!v.isValid()) return std::nullopt;
  const QString text = v.toString().trimmed();
  // "true" and "false" match in any case; anything else is parsed as an integer, so "0" is false,
  // "-3" is true and "yes" is nullopt.
  if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  const std::optional<int> n = StoredInteger(v);
  return n ? std::optional<bool>(*n != 0) : std::nullopt;
}

void RegistryWriteValue(const QString& subKey, const QString& name, const QVariant& value) {
  OpenRegistryStore()->setValue(RegistryKeyPath(subKey) + QLatin1Char('/') + name, value);
}

// --- Forms ---

TStoredFormValues LoadFormValues(const QString& formName) {
  const QString key = kFormsKey + formName;
  TStoredFormValues v;
  // Without the group, all fields stay empty and keyExists is false, so RestoreFormGeometry keeps
  // the designed geometry.
  v.keyExists = RegistryKeyExists(key);
  if (!v.keyExists) return v;
  v.left = RegistryReadInteger(key, QStringLiteral("Left"));
  v.top = RegistryReadInteger(key, QStringLiteral("Top"));
  v.width = RegistryReadInteger(key, QStringLiteral("Width"));
  v.height = RegistryReadInteger(key, QStringLiteral("Height"));
  v.state = RegistryReadInteger(key, QStringLiteral("State"));
  return v;
}

TFormGeometry RestoreFormGeometry(const TFormGeometry& designed, const TStoredFormValues& stored, bool fixedSize,
                                  QSize screen) {
  TFormGeometry g = designed;
  // Each step applies one stored value; the first missing one ends the restore.
  [&] {
    if (!stored.keyExists) return;
    if (!stored.left) return;
    g.left = *stored.left;
    if (!stored.top) return;
    g.top = *stored.top;
    if (!fixedSize) {
      if (!stored.width) return;
      g.width = *stored.width;
      if (!stored.height) return;
      g.height = *stored.height;
    }
    // Reached only when left, top and, for sizeable forms, width and height were all found.
    g.designedPosition = true;
    if (fixedSize || !stored.state) return;
    // A stored minimized state comes back as normal, so the form does not open minimized.
    g.state = *stored.state == fwsMinimized ? fwsNormal : *stored.state;
  }();
  // Only the position is reset, never the size: left 1800 with width 400 on a 1920-wide screen
  // becomes 0, as does any negative left.
  if (g.left < 0 || g.left + g.width > screen.width()) g.left = 0;
  if (g.top < 0 || g.top + g.height > screen.height()) g.top = 0;
  return g;
}

std::vector<std::pair<QString, int>> FormValuesToSave(const TFormSaveInput& in) {
  // State is always written. For a form being destroyed while maximized it is the only value;
  // otherwise the rectangle is in.current while destroying and in.normal otherwise.
  std::vector<std::pair<QString, int>> values{{QStringLiteral("State"), in.state}};
  if (in.destroying && in.state == fwsMaximized) return values;
  const QRect r = in.destroying ? in.current : in.normal;
  values.emplace_back(QStringLiteral("Left"), r.left());
  values.emplace_back(QStringLiteral("Top"), r.top());
  values.emplace_back(QStringLiteral("Width"), r.width());
  values.emplace_back(QStringLiteral("Height"), r.height());
  return values;
}

void SaveFormValues(const QString& formName, const std::vector<std::pair<QString, int>>& values) {
  const QString key = RegistryKeyPath(kFormsKey + formName);
  const auto settings = OpenRegistryStore();
  // Removing the group first keeps values left out of this list from lingering from an earlier
  // save.
  settings->remove(key);
  for (const auto& [name, value] : values) settings->setValue(key + QLatin1Char('/') + name, value);
}

// --- Splitters ---

QString SplitterValueName(const QString& controlName, TSplitterAlign align) {
  static const char* const kSuffix[] = {".Left", ".Right", ".Top", ".Bottom"};
  // The suffix is picked by the integer value of align, in the order Left, Right, Top, Bottom.
  return controlName + QLatin1String(kSuffix[static_cast<int>(align)]);
}

int LoadSplitterSize(const QString& controlName, TSplitterAlign align, int designedSize) {
  const int stored = RegistryReadInteger(kSplittersKey, SplitterValueName(controlName, align)).value_or(0);
  // A stored 0, a missing value and an unparsable one all fall back to designedSize, so a size of
  // 0 is never restored.
  return stored != 0 ? stored : designedSize;
}

void SaveSplitterSize(const QString& controlName, TSplitterAlign align, int size) {
  RegistryWriteValue(kSplittersKey, SplitterValueName(controlName, align), size);
}

// --- Toolbars ---

namespace {
QString ToolbarKey(TToolbarSet set) {
  return set == TToolbarSet::Main ? QStringLiteral("Interface/Toolbars") : QStringLiteral("Interface/ToolbarsPlst");
}
}  // namespace

QByteArray LoadToolbarLayout(TToolbarSet set) {
  const auto settings = OpenRegistryStore();
  // A missing value yields an empty array.
  return settings->value(RegistryKeyPath(ToolbarKey(set)) + QStringLiteral("/Layout")).toByteArray();
}

void SaveToolbarLayout(TToolbarSet set, const QByteArray& layout) {
  RegistryWriteValue(ToolbarKey(set), QStringLiteral("Layout"), layout);
}

// --- Transparency ---

void TTransparencySetting::Load() {
  const QString key = QStringLiteral("Transparency/") + name_;
  // Without the group, all three members keep their current values.
  if (!RegistryKeyExists(key)) return;
  // Alpha is clamped, so 300 becomes 255 and -5 becomes 0; a missing or unparsable value leaves
  // the member unchanged.
  if (const auto a = RegistryReadInteger(key, QStringLiteral("Alpha"))) Alpha = std::clamp(*a, 0, 255);
  if (const auto t = ReadBoolValue(key, QStringLiteral("Transparent"))) Transparent = *t;
  if (const auto j = ReadBoolValue(key, QStringLiteral("JustInactive"))) JustInactive = *j;
}

void TTransparencySetting::Save() const {
  const QString key = RegistryKeyPath(QStringLiteral("Transparency/") + name_);
  const auto settings = OpenRegistryStore();
  // The group is cleared first so that only these three values remain under it.
  settings->remove(key);
  settings->setValue(key + QStringLiteral("/Alpha"), std::clamp(Alpha, 0, 255));
  settings->setValue(key + QStringLiteral("/Transparent"), Transparent);
  settings->setValue(key + QStringLiteral("/JustInactive"), JustInactive);
}
