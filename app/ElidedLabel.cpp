/*
 * Keeps the unelided text and elides it again in the middle to the current width on every SetText
 * and every resize.
 */
#include "app/ElidedLabel.h"

#include <QFontMetrics>

void TElidedLabel::SetText(const QString &text, const QString &whole) {
  FText = text;
  setToolTip(whole.isEmpty() ? text : whole);
  Elide();
}

bool TElidedLabel::Fits(const QString &text) const { return fontMetrics().horizontalAdvance(text) <= width(); }

void TElidedLabel::resizeEvent(QResizeEvent *event) {
  QLabel::resizeEvent(event);
  Elide();
}

void TElidedLabel::Elide() { setText(fontMetrics().elidedText(FText, Qt::ElideMiddle, width())); }
