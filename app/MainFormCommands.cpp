// The window's secondary commands: Save Image, the Web Site and share
// buttons, and the About box.
#include <QFileDialog>
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/MainForm.h"
#include "app/ShareLinks.h"
#include "app/WinAbout.h"
#include "platform/BitmapFile.h"
#include "platform/GlobalUnit.h"
#include "platform/JpegFile.h"

namespace {

// The save-picture dialog's filter, pairs of description and patterns.
const std::pair<const char *, const char *> kSavePictureFilter[] = {
    {"Bitmaps (*.bmp)", "*.bmp"},
    {"JPEG Image File", "*.jpg;*.jpeg"},
};

constexpr int kJPEGQuality = 90;

bool HasBMPExtension(const std::string &name) {
  std::string extension = std::filesystem::path(name).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return extension == ".bmp";
}

} // namespace

void TfrmMain::SetUpSavePictureDialog(QFileDialog &dialog) {
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(DialogFilters(kSavePictureFilter));
  dialog.setDefaultSuffix("bmp");
}

void TfrmMain::btnSaveClick() {
  const std::string proposed = std::filesystem::path(FSourceFileName).stem().string();
  if (FFrameBitmap.Width() == 0) return;
  const std::string name = SavePictureDialog(proposed);
  if (name.empty()) return;
  // A name that ends in .bmp in any case is a bitmap; anything else is
  // written as a JPEG picture, whatever its extension.
  if (HasBMPExtension(name)) SaveBitmapToBMPFile(FFrameBitmap, name);
  else SaveBitmapToJPEGFile(FFrameBitmap, name, kJPEGQuality);
}

void TfrmMain::btnWebSiteClick() { OpenAddress(GlobalObject().ProductPage()); }

void TfrmMain::ShareClick(TShareSite site) { OpenAddress(ShareAddress(site, GlobalObject().ProductPage())); }

void TfrmMain::btnAboutClick() {
  if (!FAboutDialog) FAboutDialog = new TfrmAbout1(this);
  FAboutDialog->OpenAddress = OpenAddress;
  FAboutDialog->exec();
}
