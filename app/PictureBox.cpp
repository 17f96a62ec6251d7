/*
 * Keeps an off-screen image the size of the widget. FillCanvas and DrawFitted paint into it and
 * ask for a repaint, paintEvent copies it to the screen, and a left-button press emits Clicked.
 */
#include "app/PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/BitmapImage.h"
#include "app/FitRect.h"

TPictureBox::TPictureBox(QWidget *parent) : QWidget(parent) {}

void TPictureBox::ResizeCanvas() {
  // Reallocates only when the size has changed; expandedTo gives a zero-sized widget a 1x1 image.
  // A new image is not cleared here.
  if (FCanvas.size() != size()) FCanvas = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
}

void TPictureBox::FillCanvas(TColor color) {
  ResizeCanvas();
  FCanvas.fill(ToQColor(color));
  update();
}

void TPictureBox::DrawFitted(const TBitmap &bitmap) {
  ResizeCanvas();
  const TRect r = FitRect(bitmap.Width(), bitmap.Height(), {0, 0, FCanvas.width(), FCanvas.height()});
  // An empty fitted rectangle draws nothing. The canvas outside r keeps what it held before.
  if (r.Width() <= 0 || r.Height() <= 0) return;
  QPainter painter(&FCanvas);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), BitmapToImage(bitmap));
  update();
}

void TPictureBox::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.drawImage(0, 0, FCanvas);
}

void TPictureBox::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) emit Clicked();
}
