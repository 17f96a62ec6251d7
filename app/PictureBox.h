#pragma once
#include <QImage>
#include <QWidget>

#include "platform/Bitmap.h"

// A picture control with a canvas of its own size: the window fills it,
// draws fitted frames into it, and learns of clicks.
class TPictureBox : public QWidget {
  Q_OBJECT
public:
  explicit TPictureBox(QWidget *parent);
  QImage &Canvas() { return FCanvas; }
  // Makes the canvas the control's current size.
  void ResizeCanvas();
  void FillCanvas(TColor color);
  // Draws bitmap stretched into the part of the canvas that keeps its aspect.
  void DrawFitted(const TBitmap &bitmap);

signals:
  void Clicked();

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

private:
  QImage FCanvas;
};
