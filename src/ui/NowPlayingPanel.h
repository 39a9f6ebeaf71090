#pragma once
// The playing track at a glance: its picture scaled to the panel, with its title, artist, album
// and year, following the player's current entry. While nothing is current (an empty list, or a
// current track removed and stopped) it shows the placeholder and "Nothing is playing". Shown in
// the "Now Playing" window above the list and in the main window's "Cover Art" pane.
//
// Threads: main thread; the picture is decoded on a worker (CoverArtView.h).
#include <QPointer>
#include <QWidget>

class QLabel;
class TCoverArtView;
class TFullPlayer;

class TNowPlayingPanel : public QWidget {
 public:
  // Vertical: the picture above the texts (a pane); Horizontal: the picture left of them.
  TNowPlayingPanel(TFullPlayer& player, Qt::Orientation orientation, QWidget* parent = nullptr);

  TCoverArtView* Picture() const { return art_; }
  // The texts shown: "Title", "Artist", "Album" or "Year".
  QString Text(const char* field) const;

 protected:
  // A hidden panel (a closed pane or window) does not load pictures; it catches up when shown.
  void showEvent(QShowEvent* event) override;

 private:
  void follow();

  QPointer<TFullPlayer> player_;
  TCoverArtView* art_;
  QLabel* title_;
  QLabel* artist_;
  QLabel* album_;
  QLabel* year_;
};
