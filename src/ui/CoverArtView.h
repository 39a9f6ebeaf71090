#pragma once
// Track pictures on screen (the pictures themselves come from formats/CoverArt.h): decoding,
// bounded and off the main thread; a small cache of decoded pictures; the widget that shows one.
//
// Threads: DecodeCoverImage and LoadCoverImage on any thread; the rest on the main thread. A
// loader decodes on a worker (TLatestJob) and hands the picture to the main thread, where the
// result of a request that a later one replaced is dropped.
#include <QImage>
#include <QWidget>
#include <functional>

#include "Comps/LatestJob.h"
#include "formats/CoverArt.h"

// Pictures declaring more than this are refused before anything is decoded.
inline constexpr int kMaxCoverSide = 16384;
inline constexpr qint64 kMaxCoverPixels = 50'000'000;
// The largest box a picture is decoded for.
inline constexpr int kMaxCoverBox = 1024;

// A picture ready to show: decoded to fit a box (null: no picture) and where it came from.
struct TCoverImage {
  QImage Image;
  TCoverOrigin Origin = TCoverOrigin::None;
  QString File;  // the folder image, for FolderFile
};

// Decodes a JPEG, PNG, GIF or BMP picture to fit in box (never enlarged). Null when the bytes
// are none of those, are broken, or declare a side longer than kMaxCoverSide or more than
// kMaxCoverPixels pixels (refused from the header, before decoding).
QImage DecodeCoverImage(const QByteArray& bytes, QSize box);
// A track's picture (FindCoverPicture) decoded to fit in box; on the calling thread.
TCoverImage LoadCoverImage(const QString& trackPath, QSize box);

// Loads track pictures for one viewer: at once from the cache shared by all viewers (the last
// few pictures, by track path and box), else decoded on a worker. Only the latest request's
// done is called; Cancel drops the one under way.
class TCoverImageLoader {
 public:
  void Load(const QString& trackPath, QSize box, std::function<void(const TCoverImage&)> done);
  void Cancel() { job_.Cancel(); }

 private:
  TLatestJob job_;
};
// Forgets the decoded pictures (after a track's picture changed).
void ClearCoverImageCache();

// A track's picture scaled to the widget (aspect kept, centred), or a placeholder while there
// is none. The picture is decoded for the widget's size in steps of 128 pixels, so resizing
// decodes again only now and then.
class TCoverArtView : public QWidget {
  Q_OBJECT
 public:
  explicit TCoverArtView(QWidget* parent = nullptr);
  // The track to show (empty: the placeholder).
  void ShowTrack(const QString& trackPath);
  QString Track() const { return path_; }
  // What is shown now (a null image: the placeholder).
  const TCoverImage& Shown() const { return shown_; }
  bool Loading() const { return loading_; }

  QSize sizeHint() const override { return {200, 200}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width; }

 Q_SIGNALS:
  // A picture (or the placeholder) was put in place for the track.
  void PictureChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSize decodeBox() const;
  void request();

  QString path_;
  QSize box_;
  TCoverImage shown_;
  bool loading_ = false;
  TCoverImageLoader loader_;
};
