/*
 * Loads the skin pictures and keeps the values the control shows. Each setter stores its value
 * and, if it changed, marks the image dirty and emits Changed, so the image is rebuilt only when
 * Image() is next asked for. Loading starts from the built-in pictures on the folder path and on a
 * failed archive, then replaces each picture that is supplied and decodes to an acceptable size.
 * The title text is drawn ahead of time into a wide strip, and a 200 ms timer started in the
 * constructor moves its scroll offset.
 */
#include "ui/WinampSkin.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <cmath>

#include "Comps/Trace.h"
#include "playback/ZipReader.h"

namespace {

// At 5 pixels per character the strip holds 209 characters (1048 / 5, rounded down), and longer
// text is cut off there.
constexpr int kStripWidth = 1048;
constexpr int kMaxPictureSide = 2048;  // larger pictures are refused, not decoded

// Indexed by TSkinPicture, so the order must follow the enum. spDigits maps to nums_ex.bmp, and
// the loaders try numbers.bmp only when that file is absent.
const char* const kFileNames[spCount] = {"main.bmp",    "titlebar.bmp", "cbuttons.bmp",
                                         "volume.bmp",  "nums_ex.bmp",  "shufrep.bmp",
                                         "balance.bmp", "posbar.bmp",   "text.bmp",
                                         "playpaus.bmp", "monoster.bmp"};

// Returns a null image whenever the file is refused, so callers keep the picture they had. The
// conversion to RGB32 gives every picture the format of the control's image.
QImage Decode(const QByteArray& data, const QString& name) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The size comes from the header before read() runs; an invalid size means the format was not
  // recognised. Each side is checked on its own, so a 3000 × 10 picture is skipped.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) {
    Trace(QStringLiteral("Skin picture %1 skipped: not a picture of a usable size").arg(name));
    return {};
  }
  QImage image = reader.read();
  if (image.isNull()) {
    Trace(QStringLiteral("Skin picture %1 skipped: %2").arg(name, reader.errorString()));
    return {};
  }
  return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// The strip is one 6-pixel font row high. It must exist before LoadDefaultSkin runs, because that
// call redraws it. The timer runs for the object's lifetime, and ScrollTick ignores ticks it has
// no use for.
TWinampSkin::TWinampSkin(QObject* parent) : QObject(parent) {
  titleStrip_ = QImage(kStripWidth, 6, QImage::Format_RGB32);
  scrollTimer_ = new QTimer(this);
  scrollTimer_->setInterval(200);
  connect(scrollTimer_, &QTimer::timeout, this, &TWinampSkin::ScrollTick);
  scrollTimer_->start();
  LoadDefaultSkin();
}

TWinampSkin::~TWinampSkin() = default;

// Resets the flags a skin can change as well as every picture: digits with a minus cell, and a
// balance slider drawn from the volume picture. Always returns 0.
int TWinampSkin::LoadDefaultSkin() {
  for (int p = 0; p < spCount; ++p) pictures_[p] = BuiltinSkinPicture(TSkinPicture(p));
  hasNumsEx_ = true;
  balanceFromVolume_ = true;
  RedrawTitleStrip();
  Invalidate();
  return 0;
}

// A null entry means the file was absent, and a file that fails Decode also keeps the previous
// picture. The strip is redrawn because the text font may have changed.
void TWinampSkin::LoadPictures(const std::array<QByteArray, spCount>& data) {
  for (int p = 0; p < spCount; ++p) {
    if (data[p].isNull()) continue;
    QImage image = Decode(data[p], QString::fromLatin1(kFileNames[p]));
    if (!image.isNull()) pictures_[p] = image;
  }
  RedrawTitleStrip();
  Invalidate();
}

int TWinampSkin::LoadSkinFolder(const QString& folder) {
  loadError_.clear();
  // Reset first, so the missing-folder path shows the built-in skin and hasNumsEx_ starts out
  // true.
  LoadDefaultSkin();
  if (!QDir(folder).exists()) {
    loadError_ = QStringLiteral("The skin folder %1 does not exist").arg(folder);
    Trace(loadError_);
    return -1;
  }
  std::array<QByteArray, spCount> data;
  for (int p = 0; p < spCount; ++p) ReadSkinFolderFile(folder, QString::fromLatin1(kFileNames[p]), data[p]);
  // The older digits layout is used only when nums_ex.bmp is missing and numbers.bmp reads. That
  // layout has no minus cell, so DrawTime draws the minus by hand.
  if (data[spDigits].isNull() && ReadSkinFolderFile(folder, QStringLiteral("numbers.bmp"), data[spDigits]))
    hasNumsEx_ = false;
  // A skin without balance.bmp draws its balance slider from its volume picture.
  balanceFromVolume_ = data[spBalance].isNull();
  LoadPictures(data);
  return 0;
}

// No reset runs before a successful archive, so pictures the archive lacks stay as they were from
// the previously loaded skin.
int TWinampSkin::LoadSkinArchive(const QString& path) {
  loadError_.clear();
  const TZipReader reader(path);
  if (!reader.Valid()) {
    loadError_ = reader.Error();
    Trace(QStringLiteral("Player skin refused, the built-in skin is shown: ") + loadError_);
    LoadDefaultSkin();
    return -1;
  }
  std::array<QByteArray, spCount> data;
  for (int p = 0; p < spCount; ++p) reader.Read(QString::fromLatin1(kFileNames[p]), data[p]);
  // Set explicitly here because this path runs no reset.
  hasNumsEx_ = true;
  if (data[spDigits].isNull() && reader.Read(QStringLiteral("numbers.bmp"), data[spDigits])) hasNumsEx_ = false;
  balanceFromVolume_ = data[spBalance].isNull();
  LoadPictures(data);
  return 0;
}

// Only marks the image and signals. Several setters in a row therefore cost a single Render, when
// Image() is next called.
void TWinampSkin::Invalidate() {
  dirty_ = true;
  Q_EMIT Changed();
}

const QImage& TWinampSkin::Image() {
  if (dirty_) Render();
  return image_;
}

// ---- properties ----

void TWinampSkin::SetTitle(const QString& title) {
  // Unlike the other setters there is no equality check, so setting the same title again still
  // restarts the scroll at offset 0.
  title_ = title;
  scrollOffset_ = 0;
  RedrawTitleStrip();
  Invalidate();
}

void TWinampSkin::SetInfoText(const QString& text) {
  if (infoText_ == text) return;
  infoText_ = text;
  RedrawTitleStrip();
  Invalidate();
}

void TWinampSkin::SetProgress(const QString& progress) {
  if (progress_ == progress) return;
  progress_ = progress;
  Invalidate();
}

void TWinampSkin::SetIsRemainingTime(bool on) {
  if (remaining_ == on) return;
  remaining_ = on;
  Invalidate();
}

// Ignored while the thumb is being dragged, so player updates cannot pull it away from the
// pointer. Only the upper end is clamped: a negative value such as −256 passes through, and
// DrawSeekBar then draws no thumb.
void TWinampSkin::SetPositionBar(int position) {
  if (drag_ == dmPosition) return;
  position = std::min(position, 256);
  if (position_ == position) return;
  position_ = position;
  Invalidate();
}

void TWinampSkin::SetPosRange(int range) {
  // The range is the thumb width in pixels. The bounds keep 248 − range, the divisor in the thumb
  // maths, at 1 or more.
  range = std::clamp(range, 1, 247);
  if (posRange_ == range) return;
  posRange_ = range;
  Invalidate();
}

void TWinampSkin::SetVolume(int volume) {
  volume = std::clamp(volume, 0, 100);
  if (volume_ == volume) return;
  volume_ = volume;
  Invalidate();
}

void TWinampSkin::SetBalance(int balance) {
  balance = std::clamp(balance, 0, 100);
  if (balance_ == balance) return;
  balance_ = balance;
  Invalidate();
}

void TWinampSkin::SetStatus(TStatus status) {
  if (status_ == status) return;
  status_ = status;
  Invalidate();
}

void TWinampSkin::SetReady(bool ready) {
  if (ready_ == ready) return;
  ready_ = ready;
  Invalidate();
}

void TWinampSkin::SetBitrate(int kbps) {
  if (bitrate_ == kbps) return;
  bitrate_ = kbps;
  Invalidate();
}

void TWinampSkin::SetFrequency(int hz) {
  if (frequency_ == hz) return;
  frequency_ = hz;
  Invalidate();
}

// A mask of smMono and smStereo; each flag lights its own indicator.
void TWinampSkin::SetStereoMode(int mode) {
  if (stereo_ == mode) return;
  stereo_ = mode;
  Invalidate();
}

void TWinampSkin::SetChecked(int checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Invalidate();
}

// This changes Height(), so the next Render allocates an image of the new height, and the view
// resizes itself on Changed.
void TWinampSkin::SetSticky(bool sticky) {
  if (sticky_ == sticky) return;
  sticky_ = sticky;
  Invalidate();
}

void TWinampSkin::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  Invalidate();
}
