/*
 * A fixed-size folder picker: a tree over a file-system model that lists only directories, whose
 * OK button is enabled only for a selectable path. On show, the user's profile folder is
 * preselected, and each change of the current item checks selectability again. OK refuses a folder
 * on an optical-disc file system with a message and keeps the dialog open. Cancel clears the
 * result. Every handler runs guarded and reports through ShowMessage.
 */
#include "app/DirectoryDialog.h"

#include <QApplication>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <sys/vfs.h>

#include "platform/GlobalUnit.h"
#include "app/HandlerGuard.h"

namespace {

// File-system type numbers that statfs reports, compared in OnOpticalDisc.
constexpr long kIso9660Magic = 0x9660, kUdfMagic = 0x15013346;

} // namespace

TfmDirectory::TfmDirectory(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint) {
  setWindowTitle("Browse");
  setFixedSize(314, 317);
  lbl1 = new QLabel("Please select an output directory:", this);
  lbl1->move(11, 6);
  FModel = new QFileSystemModel(this);
  FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  FModel->setRootPath("/");
  stview_selectdir = new QTreeView(this);
  stview_selectdir->setModel(FModel);
  // The root index is the parent of "/", so "/" itself shows as a top-level item.
  stview_selectdir->setRootIndex(FModel->index("/").parent());
  for (int column = 1; column < FModel->columnCount(); ++column) stview_selectdir->hideColumn(column);
  stview_selectdir->header()->hide();
  stview_selectdir->setRootIsDecorated(false);
  stview_selectdir->setGeometry(11, 27, 289, 238);
  btnOk = new QPushButton("Ok", this);
  btnOk->setGeometry(72, 282, 75, 25);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setGeometry(176, 282, 75, 25);
  // Wraps a member handler so that what it throws goes to ShowMessage. ShowMessage is assigned
  // only after the connects; this works because the lambda reads it only when a slot runs.
  auto slot = [this](void (TfmDirectory::*handler)()) {
    return GuardedSlot([this, handler] { (this->*handler)(); }, [this](const std::string &m) { ShowMessage(m); });
  };
  connect(stview_selectdir->selectionModel(), &QItemSelectionModel::currentChanged, this,
          slot(&TfmDirectory::stview_selectdirClick));
  connect(btnOk, &QPushButton::clicked, this, slot(&TfmDirectory::btnOkClick));
  connect(btnCancel, &QPushButton::clicked, this, slot(&TfmDirectory::btnCancelClick));
  ShowMessage = [this](const std::string &text) {
    QMessageBox::information(this, QApplication::applicationName(), QString::fromStdString(text));
  };
}

void TfmDirectory::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  RunGuarded([this] { FormShow(); }, [this](const std::string &m) { ShowMessage(m); });
}

void TfmDirectory::FormShow() {
  // OK is updated explicitly because setCurrentIndex emits no currentChanged when the index is
  // already current, for example on a second show.
  SelectPath(TGlobalObject::UserProfile());
  stview_selectdirClick();
}

void TfmDirectory::SelectPath(const std::string &path) {
  const QModelIndex index = FModel->index(QString::fromStdString(path));
  stview_selectdir->setCurrentIndex(index);
  stview_selectdir->scrollTo(index);
}

std::string TfmDirectory::SelectedPath() const {
  const QModelIndex index = stview_selectdir->currentIndex();
  // An invalid current index, with nothing selected, gives an empty string, which Selectable
  // rejects.
  return index.isValid() ? FModel->filePath(index).toStdString() : std::string();
}

bool TfmDirectory::Selectable(const std::string &path) {
  return !path.empty() && path != "/" && path != "/proc" && path != "/sys" && path != "/dev" && path != "/run";
}

void TfmDirectory::stview_selectdirClick() { btnOk->setEnabled(Selectable(SelectedPath())); }

bool TfmDirectory::OnOpticalDisc(const std::string &path) {
  struct statfs fs {};
  // A failing statfs counts as not on a disc, so OK then accepts the folder.
  return statfs(path.c_str(), &fs) == 0 && (long(fs.f_type) == kIso9660Magic || long(fs.f_type) == kUdfMagic);
}

void TfmDirectory::btnOkClick() {
  FResultPath = SelectedPath();
  if (OnOpticalDisc(FResultPath)) {
    // Cleared so that a caller reading ResultPath after a refused OK sees no folder.
    FResultPath.clear();
    ShowMessage("Output folder cannot be located in CD-ROM.Please select another folder.");
    return;
  }
  accept();
}

void TfmDirectory::btnCancelClick() {
  FResultPath.clear();
  reject();
}
