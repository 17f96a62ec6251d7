#pragma once
// A 32 x 32 picture button drawn from three pictures of its own: normal,
// under the mouse and pressed. The pictures are drawn by the program: a
// rounded square in the site's colour with its letter.
#include <QAbstractButton>
#include <QPixmap>

class TImageButton : public QAbstractButton {
  Q_OBJECT
public:
  TImageButton(QWidget *parent, const QString &hint, QColor colour, const QString &letter);
  QSize sizeHint() const override { return {32, 32}; }

  enum TFace { bfNormal, bfHover, bfPressed };
  // The picture the button shows now.
  TFace Face() const;
  const QPixmap &Picture(TFace face) const { return FFaces[face]; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  QPixmap FFaces[3];
  bool FHover = false;
};
