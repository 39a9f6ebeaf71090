#pragma once
// "Player plug-ins": the input and output plug-ins (name, file; About, Configure; the checked
// output is the one sound goes to), the DSP modules (checked = active, their order, Configure
// for an active one) and the general plug-ins (Configure). DSP changes apply at once; Cancel
// restores the order and the active set the dialog opened with; OK selects the checked output,
// stores it in the settings and writes the module list.
#include <QDialog>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class TWADSPModule;
class TWAPluginEngine;

class TPlayerPluginsDialog : public QDialog {
  Q_OBJECT
 public:
  TPlayerPluginsDialog(TWAPluginEngine& engine, QWidget* parent = nullptr);

  QTreeWidget* Inputs;
  QTreeWidget* Outputs;
  QTreeWidget* DSP;
  QTreeWidget* General;

  void accept() override;
  void reject() override;
  // Moves the selected DSP module one place up (-1) or down (+1) and applies the new order.
  void MoveSelectedModule(int step);

 private:
  void fillDSP();
  TWADSPModule* moduleOf(const QTreeWidgetItem* item) const;

  TWAPluginEngine& engine_;
  std::vector<TWADSPModule*> openedOrder_, openedActive_;
  bool filling_ = false;
};
