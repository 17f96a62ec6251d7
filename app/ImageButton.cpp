/*
 * Draws three 32x32 faces once, at construction: normal, lighter for hover, and darker with the
 * letter offset for pressed. The paint event shows the face that Face picks from the button's down
 * state and a hover flag set by the enter and leave events.
 */
#include "app/ImageButton.h"

#include <QPainter>

namespace {

QPixmap DrawFace(QColor colour, const QString &letter, int shift) {
  QPixmap face(32, 32);
  face.fill(Qt::transparent);
  QPainter p(&face);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(QPen(colour.darker(140), 1));
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(18);
  p.setFont(f);
  // shift moves the letter's box right and down, so the pressed face looks pushed in.
  p.drawText(QRect(shift, shift, 32, 32), Qt::AlignCenter, letter);
  return face;
}

} // namespace

TImageButton::TImageButton(QWidget *parent, const QString &hint, QColor colour, const QString &letter)
    : QAbstractButton(parent) {
  FFaces[bfNormal] = DrawFace(colour, letter, 0);
  FFaces[bfHover] = DrawFace(colour.lighter(125), letter, 0);
  FFaces[bfPressed] = DrawFace(colour.darker(125), letter, 1);
  setToolTip(hint);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

TImageButton::TFace TImageButton::Face() const {
  // Pressed takes precedence over hover, so a held button under the mouse shows the pressed face.
  if (isDown()) return bfPressed;
  return FHover ? bfHover : bfNormal;
}

void TImageButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, FFaces[Face()]);
}

void TImageButton::enterEvent(QEnterEvent *event) {
  FHover = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TImageButton::leaveEvent(QEvent *event) {
  FHover = false;
  update();
  QAbstractButton::leaveEvent(event);
}
