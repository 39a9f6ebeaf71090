/*
 * Cover pictures found for a track are decoded to fit a square box and kept in a small
 * most-recently-used cache keyed by path and box. The loader answers from that cache at once, or
 * runs the decode as a job that stores its result in the cache before handing it on. The view
 * derives its box from its larger side rounded up in fixed steps, requests a new decode when a
 * resize changes that box, and paints the picture centred and scaled, or a placeholder note.
 */
#include "ui/CoverArtView.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <list>

namespace {
// At most six entries are kept; storing a seventh drops the least recently used one.
constexpr size_t kCacheEntries = 6;
// Boxes are rounded to multiples of 128 device pixels, so small resizes reuse the same cache entry
// and decode.
constexpr int kBoxStep = 128;

struct TCacheEntry {
  QString path;
  QSize box;
  TCoverImage image;
};
// Most recently used first; main thread only.
std::list<TCacheEntry>& Cache() {
  static std::list<TCacheEntry> cache;
  return cache;
}

const TCoverImage* CacheFind(const QString& path, QSize box) {
  auto& cache = Cache();
  const auto it = std::find_if(cache.begin(), cache.end(), [&](const TCacheEntry& e) { return e.path == path && e.box == box; });
  if (it == cache.end()) return nullptr;
  // A hit moves to the front as the most recently used. The returned pointer stays valid until
  // that entry is evicted or the cache is cleared.
  cache.splice(cache.begin(), cache, it);
  return &cache.front().image;
}

void CacheStore(const QString& path, QSize box, const TCoverImage& image) {
  auto& cache = Cache();
  // Any older entry with the same key is removed first, so each key appears once.
  cache.remove_if([&](const TCacheEntry& e) { return e.path == path && e.box == box; });
  cache.push_front({path, box, image});
  while (cache.size() > kCacheEntries) cache.pop_back();
}
}  // namespace

QImage DecodeCoverImage(const QByteArray& bytes, QSize box) {
  // An empty box gives a null image without reading anything.
  if (box.isEmpty()) return {};
  const QString type = CoverPictureType(bytes);
  // Unknown types and webp are refused before any decoder is chosen.
  if (type.isEmpty() || type == u"webp") return {};
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  // The reader gets the format from the detected type, with jpg given as Qt's name jpeg, and is
  // told not to guess from the content.
  QImageReader reader(&buffer, type == u"jpg" ? QByteArray("jpeg") : type.toLatin1());
  reader.setDecideFormatFromContent(false);
  const QSize size = reader.size();  // from the header
  // The size comes from the header alone, so oversized pictures are refused before any pixels are
  // decoded.
  if (!size.isValid() || size.isEmpty() || size.width() > kMaxCoverSide || size.height() > kMaxCoverSide ||
      qint64(size.width()) * size.height() > kMaxCoverPixels)
    return {};
  // Pictures are only shrunk: one larger than the box on either side is scaled to fit with its
  // aspect kept. For example, 1000x500 in a 256x256 box decodes at 256x128, while a smaller
  // picture keeps its own size.
  if (size.width() > box.width() || size.height() > box.height()) reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
  QImage image;
  if (!reader.read(&image) || image.isNull()) return {};
  return image;
}

TCoverImage LoadCoverImage(const QString& trackPath, QSize box) {
  const TCoverPicture picture = FindCoverPicture(trackPath);
  TCoverImage result;
  result.Image = picture.IsNull() ? QImage() : DecodeCoverImage(picture.Data, box);
  // Origin and File are set only when decoding succeeded, so a failed picture leaves a wholly
  // empty result.
  if (!result.Image.isNull()) {
    result.Origin = picture.Origin;
    result.File = picture.File;
  }
  return result;
}

void ClearCoverImageCache() { Cache().clear(); }

void TCoverImageLoader::Load(const QString& trackPath, QSize box, std::function<void(const TCoverImage&)> done) {
  if (const TCoverImage* cached = CacheFind(trackPath, box)) {
    // A cache hit cancels any pending job and calls done at once, before Load returns.
    job_.Cancel();
    done(*cached);
    return;
  }
  // On a miss the decode runs as a job, and its result is cached under the same path and box, even
  // a null image, before done runs.
  job_.Start<TCoverImage>([trackPath, box] { return LoadCoverImage(trackPath, box); },
                          [trackPath, box, done = std::move(done)](TCoverImage& image) {
                            CacheStore(trackPath, box, image);
                            done(image);
                          });
}

// ---- The view ---------------------------------------------------------------------------

TCoverArtView::TCoverArtView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(64, 64);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QSize TCoverArtView::decodeBox() const {
  const qreal ratio = devicePixelRatioF();
  // For example, a 300x200 widget at ratio 1.5 gives a side of 450, which is rounded up to 512.
  // The clamp keeps the result between 128 and kMaxCoverBox.
  const int side = int(std::max(width(), height()) * ratio);
  const int stepped = std::clamp((side + kBoxStep - 1) / kBoxStep * kBoxStep, kBoxStep, kMaxCoverBox);
  return {stepped, stepped};
}

void TCoverArtView::ShowTrack(const QString& trackPath) {
  // Nothing happens for the same track with an unchanged box, or when no track is shown.
  if (trackPath == path_ && (path_.isEmpty() || box_ == decodeBox())) return;
  const bool otherTrack = trackPath != path_;
  path_ = trackPath;
  if (otherTrack) shown_ = {};  // never the last track's picture for this one
  if (path_.isEmpty()) {
    loader_.Cancel();
    loading_ = false;
    // Clearing the box makes the next non-empty track always request a decode.
    box_ = {};
    update();
    Q_EMIT PictureChanged();
    return;
  }
  request();
  update();
}

void TCoverArtView::request() {
  box_ = decodeBox();
  loading_ = true;
  // The callback can run inside Load on a cache hit, which is why loading_ is set before the call.
  loader_.Load(path_, box_, [this](const TCoverImage& image) {
    shown_ = image;
    loading_ = false;
    update();
    Q_EMIT PictureChanged();
  });
}

void TCoverArtView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!path_.isEmpty() && decodeBox() != box_) request();  // the shown picture stays meanwhile
}

void TCoverArtView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect area = rect();
  if (!shown_.Image.isNull()) {
    QSize size = shown_.Image.size();
    // The picture is scaled to the widget both up and down, keeping its aspect, and centred.
    size.scale(area.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(), size);
    target.moveCenter(area.center());
    painter.drawImage(target, shown_.Image);
    return;
  }
  // The placeholder: a quiet square with a note.
  const int side = std::min(area.width(), area.height());
  QRect square(0, 0, side, side);
  square.moveCenter(area.center());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::Mid));
  painter.drawRoundedRect(square.adjusted(2, 2, -2, -2), 6, 6);
  QFont font = painter.font();
  // The note is half the square's side, but at least 8 px.
  font.setPixelSize(std::max(8, side / 2));
  painter.setFont(font);
  painter.setPen(palette().color(QPalette::Midlight));
  painter.drawText(square, Qt::AlignCenter, QStringLiteral("\u266A"));
}
