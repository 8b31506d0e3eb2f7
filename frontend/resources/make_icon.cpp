// Draws the application icon seamwright.png (64 x 64): a rounded sky tile
// with three overlapping photographs and a hill line across them, the shape
// of what the program makes. Built as seamwright_icon; run it with the
// output path to regenerate the PNG kept in this folder.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seamwright_icon <output.png>\n");
    return 2;
  }
  QImage icon(64, 64, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2f, 0x6f, 0xb3));
  p.drawRoundedRect(QRectF(1, 1, 62, 62), 10, 10);

  const QRectF photos[3] = {QRectF(6, 18, 20, 28), QRectF(38, 18, 20, 28), QRectF(22, 15, 20, 34)};
  const QColor fills[3] = {QColor(0x9f, 0xd0, 0xf5), QColor(0x9f, 0xd0, 0xf5), QColor(0xc4, 0xe3, 0xfa)};
  for (int k = 0; k < 3; ++k) {
    p.setBrush(fills[k]);
    p.setPen(QPen(Qt::white, 1.2));
    p.drawRect(photos[k]);
  }
  QPolygonF hills;
  hills << QPointF(6, 46) << QPointF(14, 35) << QPointF(22, 40) << QPointF(32, 27) << QPointF(42, 38)
        << QPointF(50, 32) << QPointF(58, 46);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3c, 0x8d, 0x3c));
  p.drawPolygon(hills);
  p.setBrush(QColor(0xff, 0xd2, 0x4a));
  p.drawEllipse(QPointF(48, 25), 3.5, 3.5);
  p.end();
  return icon.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
