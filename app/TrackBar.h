#pragma once
#include <QSlider>

// A horizontal slider that also shows a selection range (the marked start
// and end) under its groove, and hides its thumb while disabled.
class TTrackBar : public QSlider {
  Q_OBJECT
public:
  explicit TTrackBar(QWidget *parent);
  int SelStart() const { return FSelStart; }
  int SelEnd() const { return FSelEnd; }
  void SetSelStart(int value);
  void SetSelEnd(int value);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  int FSelStart = 0, FSelEnd = 0;
};
