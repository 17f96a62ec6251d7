#pragma once
// The About dialog: product name, version, rights and the maker's site.
#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

class TfrmAbout1 : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAbout1(QWidget *owner);
  void FormShow();
  void btn1Click();
  // The link: opens the maker's web address.
  void lbl3Click();

  // Opens an address in the desktop's browser; replaceable by tests.
  std::function<void(const std::string &address)> OpenAddress;

  // The host of an address: what follows "scheme://" up to the next "/".
  static std::string HostOf(const std::string &address);

  QLabel *Icon, *lbl1, *lbl2, *lbl3, *lbl4;
  QPushButton *btn1;

protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
};
