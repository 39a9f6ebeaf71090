/*
 * Draws the program's pictures with QPainter when they are first asked for, so no image files are
 * needed. StartUpPicture and CadenzoIcon each draw a gradient or rounded background and then the
 * shared note picture from DrawNotes. LibraryIcon draws one small picture for each known node kind
 * and keeps the result in a static cache.
 */
#include "ui/Artwork.h"

#include <QHash>
#include <QPolygonF>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "core/AppManage.h"

namespace {
// A stylised stave with a rising run of notes.
void DrawNotes(QPainter& p, const QRectF& r, const QColor& ink) {
  // The pen scales too: a 150-pixel-high rectangle gives lines about 1.7 pixels wide.
  p.setPen(QPen(ink, r.height() / 90.0));
  const double top = r.top() + r.height() * 0.30, gap = r.height() * 0.07;
  for (int i = 0; i < 5; ++i) p.drawLine(QPointF(r.left(), top + i * gap), QPointF(r.right(), top + i * gap));
  p.setBrush(ink);
  for (int i = 0; i < 4; ++i) {
    const double x = r.left() + r.width() * (0.18 + 0.2 * i);
    // i = 0 puts the head 3.5 gaps below the top line (between the last two lines), and i = 3 puts
    // it half a gap below it.
    const double y = top + gap * (4 - i) - gap / 2;
    p.drawEllipse(QPointF(x, y), gap * 0.62, gap * 0.48);
    // The stem rises 3.2 gaps from the right edge of the head.
    p.drawLine(QPointF(x + gap * 0.58, y), QPointF(x + gap * 0.58, y - gap * 3.2));
  }
}
}  // namespace

QPixmap StartUpPicture() {
  // The pixmap starts with undefined pixels. fillRect then covers all of it with the gradient.
  QPixmap pm(220, 219);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 219);
  g.setColorAt(0, QColor(0x1d, 0x2b, 0x53));
  g.setColorAt(1, QColor(0x7e, 0x25, 0x53));
  p.fillRect(pm.rect(), g);
  // The text at y = 140 and y = 180 sits below the stave, whose lines end at about y = 97 in this
  // 150-high rectangle.
  DrawNotes(p, QRectF(20, 10, 180, 150), QColor(0xff, 0xec, 0xd6));
  QFont f = p.font();
  f.setPixelSize(30);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(0xff, 0xec, 0xd6));
  p.drawText(QRectF(0, 140, 220, 40), Qt::AlignCenter, QStringLiteral("Cadenzo"));
  f.setPixelSize(12);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRectF(0, 180, 220, 24), Qt::AlignCenter,
             QStringLiteral("Version ") + QString::fromLatin1(kCadenzoVersion));
  return pm;
}

QIcon CadenzoIcon() {
  QPixmap pm(64, 64);
  // The transparent fill keeps the corners outside the rounded square see-through.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x1d, 0x2b, 0x53));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  // The rectangle starts at -6 to move the stave up inside the icon: its top line is at -6 + 18 =
  // 12.
  DrawNotes(p, QRectF(6, -6, 52, 60), QColor(0xff, 0xec, 0xd6));
  return QIcon(pm);
}

QIcon LibraryIcon(const QString& kind) {
  static QHash<QString, QIcon> made;
  // A kind drawn once is served from the cache. Unknown kinds return a null icon and are not
  // cached.
  if (const auto it = made.constFind(kind); it != made.constEnd()) return it.value();
  QPixmap pixmap(32, 32);  // drawn at twice the size for sharp high-density screens
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(60, 90, 140), fill(120, 160, 215), warm(230, 170, 40);
  p.setPen(QPen(ink, 2));
  if (kind == QStringLiteral("artist")) {
    p.setBrush(fill);
    p.drawEllipse(QRectF(10, 3, 12, 12));
    // Angles are in sixteenths of a degree: 0 to 180 × 16 is the upper half of the ellipse, drawn
    // below the head.
    p.drawChord(QRectF(4, 16, 24, 26), 0, 180 * 16);
  } else if (kind == QStringLiteral("album")) {
    p.setBrush(QColor(200, 205, 215));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setBrush(fill);
    p.drawEllipse(QRectF(11, 11, 10, 10));
  } else if (kind == QStringLiteral("title")) {
    p.setBrush(ink);
    p.drawEllipse(QRectF(5, 20, 9, 8));
    p.drawEllipse(QRectF(18, 17, 9, 8));
    p.drawLine(QPointF(13, 24), QPointF(13, 6));
    p.drawLine(QPointF(26, 21), QPointF(26, 3));
    p.drawLine(QPointF(13, 6), QPointF(26, 3));
  } else if (kind == QStringLiteral("genre") || kind == QStringLiteral("tag")) {
    p.setBrush(kind == QStringLiteral("genre") ? fill : QColor(150, 200, 150));
    p.drawPolygon(QPolygonF({QPointF(3, 3), QPointF(17, 3), QPointF(29, 15), QPointF(17, 27), QPointF(3, 13)}));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(7, 7, 5, 5));
  } else if (kind == QStringLiteral("year")) {
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 6, 24, 22));
    p.fillRect(QRectF(5, 7, 23, 6), QColor(210, 70, 60));
    p.setFont(QFont(QStringLiteral("Sans"), 9, QFont::Bold));
    p.drawText(QRectF(4, 12, 24, 16), Qt::AlignCenter, QStringLiteral("31"));
  } else if (kind == QStringLiteral("rating")) {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
      // Ten points at 36° steps, alternating radius 14 and 6 and starting at the top (π/2), make a
      // five-pointed star centred at (16, 17). y subtracts because screen y grows downward.
      const double r = i % 2 ? 6.0 : 14.0, a = M_PI / 2 + i * M_PI / 5;
      star << QPointF(16 + r * std::cos(a), 17 - r * std::sin(a));
    }
    p.setBrush(warm);
    p.setPen(QPen(QColor(160, 110, 20), 1.5));
    p.drawPolygon(star);
  } else if (kind == QStringLiteral("playlist")) {
    for (int i = 0; i < 4; ++i) p.drawLine(QPointF(5, 7 + i * 6), QPointF(i == 3 ? 17 : 27, 7 + i * 6));
    p.setBrush(ink);
    p.drawEllipse(QRectF(19, 21, 8, 7));
  } else if (kind == QStringLiteral("edit")) {
    p.setBrush(warm);
    p.drawPolygon(QPolygonF({QPointF(22, 3), QPointF(29, 10), QPointF(11, 28), QPointF(3, 29), QPointF(4, 21)}));
  } else {
    return {};
  }
  // Painting is ended before the pixmap is copied into the icon.
  p.end();
  const QIcon icon(pixmap);
  made.insert(kind, icon);
  return icon;
}
