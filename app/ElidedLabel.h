#pragma once
// A one-line label that shows a text too long for its width elided in the
// middle, with the whole text (or a longer form of it) as its tooltip.
#include <QLabel>
#include <QString>

class TElidedLabel : public QLabel {
  Q_OBJECT
public:
  explicit TElidedLabel(QWidget *parent) : QLabel(parent) {}
  // Shows text, elided if it must be; whole (empty: the text) is the tooltip.
  void SetText(const QString &text, const QString &whole = QString());
  // The text before any elision.
  const QString &FullText() const { return FText; }
  // Whether text is shown without elision at the label's width.
  bool Fits(const QString &text) const;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void Elide();

  QString FText;
};
