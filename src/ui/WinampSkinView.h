#pragma once
// The skinned player in the main window: TWinampSkinView shows a TWinampSkin and hands it the
// mouse; TSkinnedPlayer binds it to the player (commands both ways, the 200 ms face update)
// and loads the skin named in the appearance settings.
#include <QWidget>
#include <functional>

#include "ui/WinampSkin.h"

class QTimer;
class TFullPlayer;

class TWinampSkinView : public QWidget {
  Q_OBJECT
 public:
  explicit TWinampSkinView(QWidget* parent = nullptr);
  TWinampSkin& Skin() { return skin_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void fitHeight();
  TWinampSkin skin_;
};

class TSkinnedPlayer : public QObject {
  Q_OBJECT
 public:
  TSkinnedPlayer(TFullPlayer* player, QWidget* parent);
  ~TSkinnedPlayer() override;
  TWinampSkinView* View() const { return view_; }
  // An empty name: the built-in skin; a name ending in "/" (or "\"): a folder of the skins
  // folder; anything else: an archive there. A refused archive shows the built-in skin and
  // the message goes to `report`.
  void LoadSkin(const QString& name);
  // One tick of the face: position, time and status from the player.
  void UpdatePlayerFace();
  void SetReport(std::function<void(const QString&)> report) { report_ = std::move(report); }

 private:
  void showCurrentTrack();
  TFullPlayer* player_;
  TWinampSkinView* view_;
  QTimer* tick_;
  std::function<void(const QString&)> report_;
};
