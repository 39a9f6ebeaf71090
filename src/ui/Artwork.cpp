#include "ui/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "core/AppManage.h"

namespace {
// A stylised stave with a rising run of notes.
void DrawNotes(QPainter& p, const QRectF& r, const QColor& ink) {
  p.setPen(QPen(ink, r.height() / 90.0));
  const double top = r.top() + r.height() * 0.30, gap = r.height() * 0.07;
  for (int i = 0; i < 5; ++i) p.drawLine(QPointF(r.left(), top + i * gap), QPointF(r.right(), top + i * gap));
  p.setBrush(ink);
  for (int i = 0; i < 4; ++i) {
    const double x = r.left() + r.width() * (0.18 + 0.2 * i);
    const double y = top + gap * (4 - i) - gap / 2;
    p.drawEllipse(QPointF(x, y), gap * 0.62, gap * 0.48);
    p.drawLine(QPointF(x + gap * 0.58, y), QPointF(x + gap * 0.58, y - gap * 3.2));
  }
}
}  // namespace

QPixmap StartUpPicture() {
  QPixmap pm(220, 219);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 219);
  g.setColorAt(0, QColor(0x1d, 0x2b, 0x53));
  g.setColorAt(1, QColor(0x7e, 0x25, 0x53));
  p.fillRect(pm.rect(), g);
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
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x1d, 0x2b, 0x53));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  DrawNotes(p, QRectF(6, -6, 52, 60), QColor(0xff, 0xec, 0xd6));
  return QIcon(pm);
}
