#pragma once
// The Now Playing list in the main window and in a window of its own: the main window shows its
// view in place of the track list while the tree's Now Playing node is selected; the "Now
// Playing" window (the "&Now Playing" command, remembered across starts) has the list's toolbars,
// whose layout is kept, and the playing track's picture and texts above the list (a
// TNowPlayingPanel); it only hides when closed.
//
// Threads: main thread.
#include <QMainWindow>
#include <QPointer>
#include <functional>

#include "library/SongData.h"

class QAction;
class QStackedWidget;
class TFPlaylist;
class TFullPlayer;
class TTrackListController;

class TFNowPlayingWindow : public QMainWindow {
 public:
  TFNowPlayingWindow(TFullPlayer& player, QWidget* parent = nullptr);
  TFPlaylist* List() const { return list_; }
  // Stores the toolbar and column layouts.
  void StoreLayout();
  // "Set &transparency": the window's transparency, kept for the next start.
  void EditTransparency();
  // Told when the user closes or minimizes the window (it hides).
  std::function<void()> OnUserHide;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyTransparency();
  TFPlaylist* list_;
  QAction* transparent_;
};

class TNowPlayingController : public QObject {
 public:
  // listArea holds the track list's view; the main window's Now Playing view joins it. toggle is
  // the checkable "&Now Playing" command.
  TNowPlayingController(TFullPlayer& player, TTrackListController* tracks, QStackedWidget* listArea, QAction* toggle,
                        QMainWindow* window);
  ~TNowPlayingController() override;

  TFPlaylist* Pane() const { return pane_; }
  TFNowPlayingWindow* Window() const { return window_; }
  // Shows the window (in front) or hides it; the command's check and the setting follow.
  void ShowWindow(bool on);
  // At close: layouts and the window's visibility.
  void StoreLayout();
  // What Send to > Folder (Convert) does in both Now Playing views.
  void SetConvert(std::function<void(const TSongRefs& tracks, const QString& mask)> convert) { convert_ = std::move(convert); }

 private:
  void followNode();
  void userHid();
  struct TNowPlayingServices services();

  TFullPlayer& player_;
  std::function<void(const TSongRefs& tracks, const QString& mask)> convert_;
  TTrackListController* tracks_;
  QStackedWidget* listArea_;
  QAction* toggle_;
  QMainWindow* main_;
  TFPlaylist* pane_;
  QPointer<TFNowPlayingWindow> window_;
  bool wanted_ = false;  // the user wants the window shown
};
