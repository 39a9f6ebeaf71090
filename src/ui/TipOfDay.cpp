/*
 * Builds and shows the tip window without blocking the caller. A tip is picked at random from a
 * fixed list, and "Next Tip" walks on through the list. The window frees itself when closed. The
 * checkbox writes the ShowTipOfDay setting on each toggle.
 */
#include "ui/TipOfDay.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include "core/Settings.h"

namespace {
const char* const kTips[] = {
    "You can drag tracks from the track list onto a playlist in the library tree.",
    "Start Cadenzo with -ADD to add files to Now Playing, or with -NEXT to play them next.",
    "AutoPlaylists keep themselves up to date: define them once with a query.",
    "Tags and file names can be fixed in one go with masks such as %A - %S.",
    "The file monitor keeps the library current when other programs change your music folders.",
};
}

void ShowTipOfDay(QWidget* parent) {
  auto* dlg = new QDialog(parent);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setWindowTitle(QStringLiteral("Tip of the Day"));
  auto* layout = new QVBoxLayout(dlg);
  auto* text = new QLabel(dlg);
  text->setWordWrap(true);
  text->setMinimumWidth(320);
  // bounded(n) returns 0 … n-1, so any index into the five tips.
  int index = static_cast<int>(QRandomGenerator::global()->bounded(static_cast<int>(std::size(kTips))));
  text->setText(QString::fromUtf8(kTips[index]));
  layout->addWidget(text);
  auto* show = new QCheckBox(QStringLiteral("Show tips at startup"), dlg);
  show->setChecked(true);
  layout->addWidget(show);
  auto* buttons = new QDialogButtonBox(dlg);
  QPushButton* next = buttons->addButton(QStringLiteral("&Next Tip"), QDialogButtonBox::ActionRole);
  buttons->addButton(QDialogButtonBox::Close);
  layout->addWidget(buttons);
  // The lambda keeps its own copy of index, which it advances and wraps. With five tips, index 4
  // goes back to 0.
  QObject::connect(next, &QPushButton::clicked, dlg, [text, index]() mutable {
    index = (index + 1) % static_cast<int>(std::size(kTips));
    text->setText(QString::fromUtf8(kTips[index]));
  });
  // The Close button emits rejected; closing with WA_DeleteOnClose deletes the dialog and its
  // children.
  QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::close);
  // The setting is written at once on each toggle, so it holds even if the window is left open.
  QObject::connect(show, &QCheckBox::toggled, dlg,
                   [](bool on) { EditSettings([on](TSettingsValues& v) { v.ShowTipOfDay = on; }); });
  dlg->show();
}
