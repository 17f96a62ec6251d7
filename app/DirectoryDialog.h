#pragma once
// The output-directory dialog: a tree of the file system's folders.
#include <QDialog>
#include <functional>
#include <string>

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

class TfmDirectory : public QDialog {
  Q_OBJECT
public:
  explicit TfmDirectory(QWidget *owner);

  // The chosen folder; empty when nothing valid was chosen.
  const std::string &ResultPath() const { return FResultPath; }
  void SelectPath(const std::string &path);
  std::string SelectedPath() const;

  void FormShow();
  void stview_selectdirClick();
  void btnOkClick();
  void btnCancelClick();

  // Shows a message to the user; replaceable by tests.
  std::function<void(const std::string &)> ShowMessage;

  // True for a folder on a CD or DVD file system (iso9660, udf).
  static bool OnOpticalDisc(const std::string &path);
  // The folders that cannot be chosen: the root and the system's virtual
  // file systems directly below it.
  static bool Selectable(const std::string &path);

  QLabel *lbl1;
  QTreeView *stview_selectdir;
  QPushButton *btnOk, *btnCancel;

protected:
  void showEvent(QShowEvent *event) override;

private:
  QFileSystemModel *FModel;
  std::string FResultPath;
};
