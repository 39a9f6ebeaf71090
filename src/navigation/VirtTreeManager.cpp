/*
 * Keeps one list control's column layout: it starts from the defaults for its list name, reads and
 * writes that layout through the registry store under the list's key, and looks columns up by tag.
 * Display order is derived from each column's Position, ties broken by tag. MoveColumn rewrites
 * every Position from that order, so afterwards they run 0..n-1.
 */
#include "navigation/VirtTreeManager.h"

#include <QSettings>
#include <algorithm>
#include <optional>

#include "core/RegistryStores.h"

namespace {
// All of a list's values live under this one path, so StoreSettings can remove it whole.
QString ListKey(const QString& listName) { return RegistryKeyPath(QStringLiteral("Interface/ListViews/") + listName); }

}  // namespace

TVirtTreeManager::TVirtTreeManager(QString name, QString listName) : name_(std::move(name)), listName_(std::move(listName)) {
  SetDefaults();
}

void TVirtTreeManager::SetDefaults(int textHeight) { columns_ = DefaultColumns(listName_, textHeight); }

void TVirtTreeManager::LoadSettings() {
  const auto settings = OpenRegistryStore();
  const QString key = ListKey(listName_);
  // A negative stored count reads as 0, and the loop cuts a count beyond the default columns down
  // to their number.
  const int count = std::max(0, StoredInteger(settings->value(key + QStringLiteral("/Column count"))).value_or(0));
  for (int i = 0; i < count && i < static_cast<int>(columns_.size()); ++i) {
    const QString sub = key + QStringLiteral("/Column%1/").arg(i + 1);
    // A column subgroup with no keys leaves that column at its defaults.
    settings->beginGroup(sub);
    const bool exists = !settings->childKeys().isEmpty();
    settings->endGroup();
    if (!exists) continue;
    TVTColumnData& c = columns_[static_cast<size_t>(i)];
    c.Width = StoredInteger(settings->value(sub + QStringLiteral("Width"))).value_or(50);
    if (const auto order = StoredInteger(settings->value(sub + QStringLiteral("Order")))) c.Position = *order;
    if (const auto visible = StoredBool(settings->value(sub + QStringLiteral("Visible")))) c.Visible = *visible;
    // A stored Visible of true is overridden here when the width is 0 or less.
    if (c.Width <= 0) c.Visible = false;
  }
}

void TVirtTreeManager::StoreSettings() const {
  const auto settings = OpenRegistryStore();
  const QString key = ListKey(listName_);
  // Removing first drops the subkeys of columns that the list no longer has.
  settings->remove(key);
  settings->setValue(key + QStringLiteral("/Column count"), static_cast<int>(columns_.size()));
  for (size_t i = 0; i < columns_.size(); ++i) {
    const TVTColumnData& c = columns_[i];
    // Subkeys count from 1: column index 0 writes Column1/.
    const QString sub = key + QStringLiteral("/Column%1/").arg(i + 1);
    settings->setValue(sub + QStringLiteral("Column name"), c.Caption);
    settings->setValue(sub + QStringLiteral("Width"), c.Width);
    settings->setValue(sub + QStringLiteral("Order"), c.Position);
    settings->setValue(sub + QStringLiteral("Visible"), c.Visible);
  }
}

TVTColumnData* TVirtTreeManager::column(int tag) {
  for (TVTColumnData& c : columns_)
    if (c.Tag == tag) return &c;
  return nullptr;
}

const TVTColumnData* TVirtTreeManager::Column(int tag) const {
  // The lookup changes nothing, so the const overload reuses the non-const one.
  return const_cast<TVirtTreeManager*>(this)->column(tag);
}

void TVirtTreeManager::SetVisible(int tag, bool visible) {
  if (TVTColumnData* c = column(tag)) c->Visible = visible;
}

void TVirtTreeManager::SetWidth(int tag, int width) {
  if (TVTColumnData* c = column(tag)) c->Width = width;
}

std::vector<int> TVirtTreeManager::DisplayOrder() const {
  std::vector<const TVTColumnData*> sorted;
  for (const TVTColumnData& c : columns_) sorted.push_back(&c);
  std::sort(sorted.begin(), sorted.end(), [](const TVTColumnData* a, const TVTColumnData* b) {
    return a->Position != b->Position ? a->Position < b->Position : a->Tag < b->Tag;
  });
  std::vector<int> tags;
  for (const TVTColumnData* c : sorted) tags.push_back(c->Tag);
  return tags;
}

void TVirtTreeManager::MoveColumn(int tag, int position) {
  std::vector<int> order = DisplayOrder();
  const auto it = std::find(order.begin(), order.end(), tag);
  if (it == order.end()) return;
  order.erase(it);
  order.insert(order.begin() + std::clamp<std::ptrdiff_t>(position, 0, static_cast<std::ptrdiff_t>(order.size())), tag);
  // Example: order 7,3,5 and MoveColumn(5,0): 5 is taken out and inserted at 0, giving 5,7,3 with
  // Positions 0,1,2. Every tag in order came from columns_, so column() finds each one.
  for (size_t i = 0; i < order.size(); ++i) column(order[i])->Position = static_cast<int>(i);
}
