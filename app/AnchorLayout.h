#pragma once
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

// Keeps child widgets at their design positions as the parent resizes:
// each side is anchored to the parent's matching side or not. A widget
// anchored left and right stretches; one anchored only at the bottom moves.
class TAnchorLayout {
public:
  enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
  explicit TAnchorLayout(QSize designSize) : FDesign(designSize) {}

  // Places w at its design rectangle and remembers how it moves.
  void Add(QWidget *w, QRect design, int anchors);
  void Apply(QSize clientSize) const;

private:
  struct TItem {
    QWidget *Widget;
    QRect Design;
    int Anchors;
  };
  QSize FDesign;
  std::vector<TItem> FItems;
};
