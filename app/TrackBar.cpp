/*
 * A slider that paints its groove and tick marks, then a 7-pixel blue band from SelStart to
 * SelEnd, then the thumb on top. The band is drawn only when the range is non-empty and end is
 * past start.
 */
#include "app/TrackBar.h"

#include <QPainter>
#include <QStyleOptionSlider>

TTrackBar::TTrackBar(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::TicksBelow);
  setRange(0, 10);
  setPageStep(1);
}

void TTrackBar::SetSelStart(int value) {
  FSelStart = value;
  update();
}

void TTrackBar::SetSelEnd(int value) {
  FSelEnd = value;
  update();
}

void TTrackBar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  // Draw everything but the thumb, then the selection, then the thumb.
  option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
  style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
  if (FSelEnd > FSelStart && maximum() > minimum()) {
    // The thumb's centre travels the groove less one thumb width, offset by half a thumb. With
    // range 0..10, groove left 0, width 210 and a 10-pixel thumb, value 5 maps to 5 + 100 = 105.
    const int span = groove.width() - handle.width();
    auto xOf = [&](int v) {
      return groove.left() + handle.width() / 2 +
             QStyle::sliderPositionFromValue(minimum(), maximum(), v, span, option.upsideDown);
    };
    const QRect band(QPoint(xOf(FSelStart), groove.center().y() - 3), QPoint(xOf(FSelEnd), groove.center().y() + 3));
    painter.fillRect(band, QColor(0, 120, 215));
  }
  // The thumb is left out while the slider is disabled.
  if (isEnabled()) {
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
  }
}
