/*
 * Builds the four-tab plug-in dialog over a TWAPluginEngine and routes each button to the engine's
 * plug-ins. The Input, Output and General lists are filled in the order of the engine's plug-in
 * vectors, so a list row is also the index into that vector. The DSP list instead stores each
 * module's pointer in its item and looks it up again through the engine's current order. DSP
 * checks and moves reach the engine at once, so the constructor first records the order and active
 * set, and reject() puts them back; accept() applies the output choice and writes the settings.
 * The filling_ flag mutes the itemChanged handlers while the code itself sets check states.
 */
#include "ui/PlayerPluginsDialog.h"

#include <QDialogButtonBox>
#include <algorithm>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Comps/Trace.h"
#include "core/Settings.h"
#include "playback/WAPluginEngine.h"

namespace {

// Only the last path component goes into the File column; the directory part is dropped.
QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

// The lists are flat (top-level items only), so the root decoration is turned off and columns size
// to their contents.
QTreeWidget* MakeList(const QStringList& columns, QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setHeaderLabels(columns);
  list->setRootIsDecorated(false);
  list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  return list;
}

// A page: the list and a row of buttons under it.
QWidget* Page(QTreeWidget* list, const std::vector<QPushButton*>& buttons) {
  // Adding the list and buttons to layouts on the page reparents them from the dialog to the tab
  // page.
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(list);
  auto* row = new QHBoxLayout;
  for (QPushButton* b : buttons) row->addWidget(b);
  row->addStretch();
  layout->addLayout(row);
  return page;
}

}  // namespace

TPlayerPluginsDialog::TPlayerPluginsDialog(TWAPluginEngine& engine, QWidget* parent) : QDialog(parent), engine_(engine) {
  setObjectName(QStringLiteral("FPlayerPlugins"));
  setWindowTitle(QStringLiteral("Player plug-ins"));
  // Snapshots taken before any change, so reject() can restore the state the dialog opened with.
  engine_.GetDSPOrder(openedOrder_);
  engine_.GetActiveDSP(openedActive_);

  Inputs = MakeList({QStringLiteral("Name"), QStringLiteral("File")}, this);
  // Rows are created in the engine's order, so row i is InputPlugins()[i].
  for (const auto& p : engine_.InputPlugins()) new QTreeWidgetItem(Inputs, {p->Description(), FileName(p->Path)});
  // Maps a list row to the plug-in at the same index; -1 (no current item) or a row past the
  // vector gives null, and the button then does nothing.
  const auto inputAt = [this](int row) {
    const auto& list = engine_.InputPlugins();
    return row >= 0 && row < int(list.size()) ? list[size_t(row)].get() : nullptr;
  };
  auto* inAbout = new QPushButton(QStringLiteral("&About"));
  auto* inConfigure = new QPushButton(QStringLiteral("&Configure"));
  connect(inAbout, &QPushButton::clicked, this, [this, inputAt] {
    if (TWAInputPlugin* p = inputAt(Inputs->currentIndex().row())) p->About();
  });
  connect(inConfigure, &QPushButton::clicked, this, [this, inputAt] {
    if (TWAInputPlugin* p = inputAt(Inputs->currentIndex().row())) p->Configure();
  });
  // A double click on an input plug-in acts like pressing Configure.
  connect(Inputs, &QTreeWidget::itemDoubleClicked, inConfigure, &QPushButton::click);

  Outputs = MakeList({QStringLiteral("Name"), QStringLiteral("File")}, this);
  for (const auto& p : engine_.OutputPlugins()) {
    auto* item = new QTreeWidgetItem(Outputs, {p->Description(), FileName(p->Path)});
    // The engine's current output starts checked. The handler below is connected only afterwards,
    // so these initial check states trigger nothing.
    item->setCheckState(0, p.get() == engine_.CurrentOutput() ? Qt::Checked : Qt::Unchecked);
  }
  // One output at a time: checking one unchecks the others.
  connect(Outputs, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* changed, int) {
    // Only an item that became checked matters. While the flag is set, the setCheckState calls
    // below re-enter this handler and return at once.
    if (filling_ || changed->checkState(0) != Qt::Checked) return;
    filling_ = true;
    for (int i = 0; i < Outputs->topLevelItemCount(); ++i)
      if (Outputs->topLevelItem(i) != changed) Outputs->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    filling_ = false;
  });
  // Same row-to-index mapping as for the inputs, over the output vector.
  const auto outputAt = [this](int row) {
    const auto& list = engine_.OutputPlugins();
    return row >= 0 && row < int(list.size()) ? list[size_t(row)].get() : nullptr;
  };
  auto* outAbout = new QPushButton(QStringLiteral("&About"));
  auto* outConfigure = new QPushButton(QStringLiteral("&Configure"));
  connect(outAbout, &QPushButton::clicked, this, [this, outputAt] {
    if (TWAOutputPlugin* p = outputAt(Outputs->currentIndex().row())) p->About();
  });
  connect(outConfigure, &QPushButton::clicked, this, [this, outputAt] {
    if (TWAOutputPlugin* p = outputAt(Outputs->currentIndex().row())) p->Configure();
  });

  DSP = MakeList({QStringLiteral("Name"), QStringLiteral("Plug-in description"), QStringLiteral("File")}, this);
  fillDSP();
  // While fillDSP rebuilds the list the handler does nothing; otherwise toggling a box makes the
  // module active or inactive in the engine immediately.
  connect(DSP, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    if (filling_) return;
    if (TWADSPModule* m = moduleOf(item)) engine_.SetDSPModuleActive(m, item->checkState(0) == Qt::Checked);
  });
  auto* up = new QPushButton(QStringLiteral("Move selected module up"));
  auto* down = new QPushButton(QStringLiteral("Move selected module down"));
  auto* dspConfigure = new QPushButton(QStringLiteral("&Configure"));
  connect(up, &QPushButton::clicked, this, [this] { MoveSelectedModule(-1); });
  connect(down, &QPushButton::clicked, this, [this] { MoveSelectedModule(1); });
  connect(dspConfigure, &QPushButton::clicked, this, [this] {
    if (TWADSPModule* m = moduleOf(DSP->currentItem())) m->Configure();
  });
  // Configure is enabled only when the current row's module is known to the engine and active.
  const auto updateDspConfigure = [this, dspConfigure] {
    TWADSPModule* m = moduleOf(DSP->currentItem());
    dspConfigure->setEnabled(m && engine_.IsDSPActive(m));
  };
  connect(DSP, &QTreeWidget::currentItemChanged, this, updateDspConfigure);
  // Connected after the activating handler, and Qt calls slots in connection order, so IsDSPActive
  // already sees the toggle just made.
  connect(DSP, &QTreeWidget::itemChanged, this, updateDspConfigure);
  // Sets the button's state for the initial current item.
  updateDspConfigure();

  General = MakeList({QStringLiteral("Name"), QStringLiteral("File")}, this);
  for (const auto& p : engine_.GeneralPlugins()) new QTreeWidgetItem(General, {p->Description(), FileName(p->Path)});
  auto* genConfigure = new QPushButton(QStringLiteral("&Configure"));
  connect(genConfigure, &QPushButton::clicked, this, [this] {
    const int row = General->currentIndex().row();
    const auto& list = engine_.GeneralPlugins();
    // Same bounds check as the other lists: no current row or a row past the vector does nothing.
    if (row >= 0 && row < int(list.size())) list[size_t(row)]->Configure();
  });

  auto* tabs = new QTabWidget(this);
  tabs->addTab(Page(Inputs, {inAbout, inConfigure}), QStringLiteral("&Input"));
  tabs->addTab(Page(Outputs, {outAbout, outConfigure}), QStringLiteral("&Output"));
  tabs->addTab(Page(DSP, {up, down, dspConfigure}), QStringLiteral("&DSP"));
  tabs->addTab(Page(General, {genConfigure}), QStringLiteral("&General"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
  resize(560, 380);
}

// Rebuilds the DSP list from the engine's current order and keeps the cursor on the module that
// was current, when there was one.
void TPlayerPluginsDialog::fillDSP() {
  filling_ = true;
  // Read before clear(), because clear() deletes the items.
  const QString current = DSP->currentItem() ? DSP->currentItem()->data(0, Qt::UserRole).toString() : QString();
  DSP->clear();
  std::vector<TWADSPModule*> order;
  engine_.GetDSPOrder(order);
  for (TWADSPModule* m : order) {
    auto* item = new QTreeWidgetItem(DSP, {m->Description(), m->Plugin ? m->Plugin->Description() : QString(),
                                           m->Plugin ? FileName(m->Plugin->Path) : QString()});
    // The module pointer stored as an integer is the row's key; moduleOf checks it against the
    // engine's list before handing it out.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(m)));
    item->setCheckState(0, engine_.IsDSPActive(m) ? Qt::Checked : Qt::Unchecked);
    // Restores the cursor on the row whose stored key matches the previous current row's; with no
    // previous current row nothing is selected.
    if (item->data(0, Qt::UserRole).toString() == current && !current.isEmpty()) DSP->setCurrentItem(item);
  }
  filling_ = false;
}

TWADSPModule* TPlayerPluginsDialog::moduleOf(const QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  // Only modules the engine knows are handed back, whatever the item holds.
  const auto wanted = static_cast<quintptr>(item->data(0, Qt::UserRole).toULongLong());
  // Linear search over the engine's present order; a key that matches none of its modules gives
  // null.
  std::vector<TWADSPModule*> order;
  engine_.GetDSPOrder(order);
  for (TWADSPModule* m : order)
    if (reinterpret_cast<quintptr>(m) == wanted) return m;
  return nullptr;
}

void TPlayerPluginsDialog::MoveSelectedModule(int step) {
  TWADSPModule* m = moduleOf(DSP->currentItem());
  if (!m) return;
  std::vector<TWADSPModule*> order;
  engine_.GetDSPOrder(order);
  // m came from this same order, so find locates it. Example with three modules: moving the second
  // with step -1 gives to 0 and swaps the first two; step +1 on the last gives to 3, which is out
  // of range, so nothing changes.
  const auto it = std::find(order.begin(), order.end(), m);
  const long from = it - order.begin();
  const long to = from + step;
  if (to < 0 || to >= long(order.size())) return;
  std::swap(order[size_t(from)], order[size_t(to)]);
  // The new order takes effect in the engine before the list is rebuilt from it, and the cursor
  // then follows the module to its new row.
  engine_.SetDSPOrder(order);
  fillDSP();
  DSP->setCurrentItem(DSP->topLevelItem(int(to)));
}

void TPlayerPluginsDialog::accept() {
  // Each checked row within the engine's output vector is selected in turn; the exclusive check
  // handler leaves at most one checked row.
  for (int i = 0; i < Outputs->topLevelItemCount(); ++i)
    if (Outputs->topLevelItem(i)->checkState(0) == Qt::Checked && i < int(engine_.OutputPlugins().size())) {
      engine_.SelectOutput(engine_.OutputPlugins()[size_t(i)].get());  // also the setting
    }
  // When the settings file opens, the engine writes its plug-in state under the Player section. A
  // failed save is only traced, and the dialog still closes.
  if (const auto ini = OpenSettingsFile()) {
    engine_.SaveSettings(*ini, QStringLiteral("Player"));
    if (!ini->Save()) Trace(QStringLiteral("Cannot save the player's plug-in settings: ") + ini->ErrorString());
  }
  WriteIniSettings();
  QDialog::accept();
}

// Undoes the immediate DSP changes with the two snapshots from the constructor. The output choice
// needs no undo because it is applied only in accept().
void TPlayerPluginsDialog::reject() {
  engine_.SetDSPOrder(openedOrder_);
  engine_.SetDSPModules(openedActive_);
  QDialog::reject();
}
