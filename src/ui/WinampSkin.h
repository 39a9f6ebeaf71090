#pragma once
// TWinampSkin: the face of the internal player, painted from a classic Winamp 2 bitmap set.
//
// The control is 275 × 116 pixels, or a bar of 275 × 14 in shade mode (`Sticky`). It knows
// nothing of the player: it shows the values it is given and turns mouse input (plain calls
// with control coordinates) into signals. It paints into an image; TWinampSkinView shows it.
// Skins come from the built-in set (drawn by BuiltinSkin), a folder or a .wsz archive.

#include <QImage>
#include <QObject>
#include <QString>
#include <array>

class QPainter;
class QTimer;
class TZipReader;

enum TSkinPicture {
  spMain, spTitleBar, spCButtons, spVolume, spDigits, spLights, spBalance, spPosBar, spText,
  spStatus, spMonoster, spCount
};

class TWinampSkin : public QObject {
  Q_OBJECT
 public:
  enum TStatus { ssNone, ssStop, ssPlay, ssPause };
  enum TStereoFlag { smMono = 1, smStereo = 2 };
  enum TCheckedFlag { ckRepeat = 1, ckPlaylist = 2, ckShuffle = 4, ckEqualizer = 8 };
  static constexpr int kWidth = 275, kHeight = 116, kShadeHeight = 14;

  explicit TWinampSkin(QObject* parent = nullptr);
  ~TWinampSkin() override;

  int LoadDefaultSkin();
  // 0; −1 when the folder is missing (the built-in skin is shown).
  int LoadSkinFolder(const QString& folder);
  // 0; −1 when the archive is broken or refused: the built-in skin is shown and
  // LoadError() says why.
  int LoadSkinArchive(const QString& path);
  const QString& LoadError() const { return loadError_; }
  const QImage& Picture(TSkinPicture p) const { return pictures_[p]; }
  bool HasNumsEx() const { return hasNumsEx_; }
  bool BalanceFromVolume() const { return balanceFromVolume_; }

  // The control as drawn now (275 × 116, or 275 × 14 in shade mode).
  const QImage& Image();
  int Height() const { return sticky_ ? kShadeHeight : kHeight; }

  void SetTitle(const QString& title);
  void SetInfoText(const QString& text);
  void SetProgress(const QString& progress);
  void SetIsRemainingTime(bool on);
  void SetPositionBar(int position);
  void SetPosRange(int range);
  void SetVolume(int volume);
  void SetBalance(int balance);
  void SetStatus(TStatus status);
  void SetReady(bool ready);
  void SetBitrate(int kbps);
  void SetFrequency(int hz);
  void SetStereoMode(int mode);
  void SetChecked(int checked);
  void SetSticky(bool sticky);
  void SetActive(bool active);

  const QString& Title() const { return title_; }
  const QString& InfoText() const { return infoText_; }
  bool IsRemainingTime() const { return remaining_; }
  int PositionBar() const { return position_; }
  int PosRange() const { return posRange_; }
  int Volume() const { return volume_; }
  int Balance() const { return balance_; }
  TStatus Status() const { return status_; }
  int Checked() const { return checked_; }
  bool Sticky() const { return sticky_; }
  bool Scrolling() const { return scrolling_; }
  int ScrollOffset() const { return scrollOffset_; }

  // Mouse input in control coordinates. `right` presses only ask for the pop-up menu.
  void MouseDown(int x, int y, bool right = false);
  void MouseMove(int x, int y);
  void MouseUp(int x, int y);
  void WheelAt(int x, int y, int delta);
  // One step of the title scroll (the 200 ms timer calls it).
  void ScrollTick();
  // Where a press begins a drag of the whole control by its title bar.
  bool InTitleDragArea(int x, int y) const;

 Q_SIGNALS:
  void PlayClick();
  void PauseClick();
  void StopClick();
  void ForwardClick();
  void BackClick();
  void EjectClick();
  void RepeatClick();
  void ShuffleClick();
  void MinimizeClick();
  void CloseClick();
  void MenuClick(int x, int y);
  void ProgressClick();
  void VolumeChange(int volume);
  void BalanceChange(int balance);
  void PlaylistClick(bool on);
  void EqualizerClick(bool on);
  void StickyClick(bool sticky);
  void PositionChange(int position, int range);
  // The image changed; the view repaints.
  void Changed();

 private:
  enum TDragMode { dmNone, dmButton, dmVolume, dmBalance, dmTitleButton, dmPosition, dmTitleText };
  void LoadPictures(const std::array<QByteArray, spCount>& data);  // null entries: kept
  void Invalidate();
  void Render();
  void RenderParts();
  void Blit(TSkinPicture p, int sl, int st, int sr, int sb, int dl, int dt, int dr, int db);
  void DrawText(const QString& text, int x, int y);
  void DrawTitleBar();
  void DrawButtons();
  void DrawSliders();
  void DrawTime();
  void DrawTitleArea();
  void DrawSeekBar();
  void DrawStatus();
  void RedrawTitleStrip();
  int ButtonAt(int x, int y) const;
  int TitleButtonAt(int x, int y) const;
  int VolumeKnobX() const;
  int BalanceKnobX() const;
  int ThumbX() const;
  void SetBalanceFromDrag(int value);  // the snap to the centre and the info text

  std::array<QImage, spCount> pictures_;
  bool hasNumsEx_ = true;
  bool balanceFromVolume_ = true;
  QString loadError_;
  QImage image_;
  QPainter* painter_ = nullptr;  // while Render runs
  QImage titleStrip_;  // the whole text of the title area, 1048 × 6
  bool dirty_ = true;
  QTimer* scrollTimer_ = nullptr;

  QString title_, infoText_, progress_;
  bool remaining_ = false;
  int position_ = -1, posRange_ = 29, volume_ = 80, balance_ = 50;
  TStatus status_ = ssNone;
  bool ready_ = true;
  int bitrate_ = -1, frequency_ = -1, stereo_ = 0, checked_ = 0;
  bool sticky_ = false, active_ = true;

  TDragMode drag_ = dmNone;
  int pressedButton_ = 0, pressedTitleButton_ = 0;
  bool mouseDown_ = false;
  int pressX_ = 0, pressValue_ = 0;
  bool volumePressed_ = false, balancePressed_ = false, thumbPressed_ = false;
  int textWidth_ = 0;
  bool scrolling_ = false;
  int scrollOffset_ = 0;
};

// The texts of the bitrate (kbit/s: "   ", "64", "14M") and sample-rate (Hz: "44") fields.
QString BitrateText(int kbps);
QString FrequencyText(int hz);

// The built-in skin: Cadenzo's own artwork, drawn in code. An image of the size the classic
// bitmap of that kind has; spBalance is null (the balance slider uses the volume picture).
QImage BuiltinSkinPicture(TSkinPicture picture);
