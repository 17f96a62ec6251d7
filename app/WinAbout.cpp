/*
 * Builds the About dialog in code: a drawn icon, four labels and an Ok button at fixed positions.
 * Texts that depend on the product and the date are filled in each time the dialog is shown. The
 * link label is watched by an event filter that opens the maker's address through OpenAddress,
 * which tests can replace.
 */
#include "app/WinAbout.h"

#include <QDate>
#include <algorithm>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include "app/HandlerGuard.h"
#include "platform/GlobalUnit.h"

TfrmAbout1::TfrmAbout1(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint) {
  setWindowTitle("About");
  resize(330, 147);
  QPixmap icon(48, 48);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0xA6, 0xCA, 0xF0));
  p.setPen(QColor(0, 0, 128));
  p.drawRoundedRect(QRectF(2, 2, 44, 44), 8, 8);
  p.drawText(QRect(0, 0, 48, 48), Qt::AlignCenter, "GIF");
  p.end();
  Icon = new QLabel(this);
  Icon->setPixmap(icon);
  Icon->move(12, 12);
  auto label = [this](int x, int y, bool bold) {
    auto *l = new QLabel(this);
    l->move(x, y);
    QFont f = l->font();
    f.setBold(bold);
    l->setFont(f);
    return l;
  };
  lbl4 = label(66, 13, true);
  lbl1 = label(67, 37, false);
  lbl2 = label(67, 62, false);
  lbl2->setText("All rights reserved.");
  lbl3 = label(66, 86, true);
  lbl3->setCursor(Qt::PointingHandCursor);
  QPalette link = lbl3->palette();
  link.setColor(QPalette::WindowText, QColor(0, 0, 255));
  lbl3->setPalette(link);
  lbl3->installEventFilter(this);
  btn1 = new QPushButton("Ok", this);
  btn1->setGeometry(226, 106, 75, 25);
  connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
  // The default opener hands the address to the desktop, which chooses the browser.
  OpenAddress = [](const std::string &address) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
  };
}

void TfrmAbout1::btn1Click() { accept(); }

void TfrmAbout1::lbl3Click() { OpenAddress(kMakerWebAddress); }

bool TfrmAbout1::eventFilter(QObject *watched, QEvent *event) {
  if (watched == lbl3 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
    // The second callback shows any message it is given in a warning box over the dialog.
    RunGuarded([this] { lbl3Click(); },
               [this](const std::string &message) { QMessageBox::warning(this, "Warning", QString::fromStdString(message)); });
    // Returning true consumes the release, so the label sees no click of its own.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

std::string TfrmAbout1::HostOf(const std::string &address) {
  // After "scheme://", whatever the scheme's length ("https" as well).
  const size_t scheme = address.find("://");
  const size_t start = scheme == std::string::npos ? std::min<size_t>(7, address.size()) : scheme + 3;
  const std::string rest = address.substr(start);
  const size_t slash = rest.find('/');
  return slash == std::string::npos ? rest : rest.substr(0, slash);
}

// FormShow runs on every show, so the year and version are current each time the dialog opens.
void TfrmAbout1::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormShow();
}

void TfrmAbout1::FormShow() {
  resize(330, 170);
  const TGlobalObject &g = GlobalObject();
  const std::string host = HostOf(g.ProductPage());
  lbl4->setText(QString::fromStdString(g.ProductName() + g.VersionText()));
  lbl1->setText(QString("Copyright (c) 2012-%1 Vantabox").arg(QDate::currentDate().year()));
  lbl3->setText(QString::fromStdString(host));
  // Each label is 300 wide and as tall as its text needs, so longer texts are not cut at the width
  // they were created with.
  for (QLabel *l : {lbl1, lbl2, lbl3, lbl4}) l->resize(300, l->sizeHint().height());
}
