/*
 * Stores each widget's design rectangle and anchor bits; Apply recomputes every rectangle from
 * that design, never from the current geometry, so repeated resizes do not pile up.
 */
#include "app/AnchorLayout.h"

#include <QWidget>

void TAnchorLayout::Add(QWidget *w, QRect design, int anchors) {
  w->setGeometry(design);
  FItems.push_back({w, design, anchors});
}

void TAnchorLayout::Apply(QSize client) const {
  const int dx = client.width() - FDesign.width(), dy = client.height() - FDesign.height();
  for (const TItem &item : FItems) {
    QRect r = item.Design;
    const bool left = item.Anchors & akLeft, right = item.Anchors & akRight;
    const bool top = item.Anchors & akTop, bottom = item.Anchors & akBottom;
    // Example: a 100-wide widget anchored on both sides, in a client 50 wider than the design,
    // becomes 150 wide.
    if (left && right) r.setWidth(r.width() + dx);
    else if (right) r.moveLeft(r.left() + dx);
    if (top && bottom) r.setHeight(r.height() + dy);
    else if (bottom) r.moveTop(r.top() + dy);
    item.Widget->setGeometry(r);
  }
}
