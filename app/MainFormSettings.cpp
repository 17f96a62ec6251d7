// The stored settings: output directory and conversion options.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <filesystem>

#include "app/MainForm.h"
#include "engine/FFEncode.h"
#include "output/ConversionChoices.h"
#include "output/SizeLimit.h"
#include "output/GIFConversion.h"
#include "platform/GlobalUnit.h"

namespace {

// Joins the user's profile directory and name with a "/", so every fallback folder sits directly
// under it.
std::string HomeFolder(const char *name) { return TGlobalObject::UserProfile() + "/" + name; }

} // namespace

// Gives def only when the settings hold no output directory at all; a stored value is returned
// even if it no longer exists.
std::string TfrmMain::StoredOutputDirectory(const std::string &def) const {
  return GlobalObject().Settings().ReadString(kSettingsSection, kOutPutDirKey, def);
}

void TfrmMain::FormShow() {
  setWindowTitle(QString::fromStdString("Vantacel ver" + GlobalObject().VersionText()));
  const TIniFile settings = GlobalObject().Settings();
  std::string directory = StoredOutputDirectory(HomeFolder("vantacel"));
  // A stored folder that can no longer be written to is replaced by the home folder, and the
  // replacement is stored at once, so the next start does not test the old one again.
  if (!TGlobalObject::DirectoryWritable(directory)) {
    directory = HomeFolder("vantacel");
    settings.WriteString(kSettingsSection, kOutPutDirKey, directory);
  }
  std::error_code error;
  // The error_code overloads keep a failed check or creation from throwing; the edit box below
  // still shows the directory either way.
  if (!std::filesystem::exists(directory, error)) std::filesystem::create_directories(directory, error);
  edDirectory->setText(QString::fromStdString(directory));
  // Setting a box to another state counts as a click, which stores it.
  const struct {
    QCheckBox *box;
    const char *key;
    bool def;
    void (TfrmMain::*click)();
  } options[] = {{chkOptimze, kOptimizeKey, true, &TfrmMain::chkOptimzeClick},
                 {chkOptmizecolormap, kOptimizeColorMapKey, false, &TfrmMain::chkOptmizecolormapClick},
                 {chkPreview, kPreviewKey, true, &TfrmMain::chkPreviewClick}};
  for (const auto &o : options) {
    const bool value = settings.ReadBool(kSettingsSection, o.key, o.def);
    // The handler runs only when the stored value differs from the box's current state, so a box
    // already in that state stores nothing and asks for no estimate.
    if (o.box->isChecked() != value) {
      o.box->setChecked(value);
      (this->*o.click)();
    }
  }
  // Choosing another item stores it. A stored value that is none of the
  // items gives the first one, stored in its place: the command line reads
  // what the window shows.
  const struct {
    QComboBox *box;
    const std::vector<TChoice> &choices;
    const char *key;
  } lists[] = {{cboQuality, QualityChoices(), kQualityKey},
               {cboFrameRate, FrameRateChoices(), kFrameRateKey},
               {cboMaxSize, MaxSizeChoices(), kMaxSizeKey}};
  for (const auto &l : lists) {
    // The first item's value is the default when the key is missing. FindChoice gives nothing for
    // a value that is not in the list: stored 7 with items 5, 10, 15 selects index 0 and writes 5
    // back.
    const int stored = settings.ReadInteger(kSettingsSection, l.key, l.choices[0].Value);
    const std::optional<int> index = FindChoice(l.choices, stored);
    l.box->setCurrentIndex(index.value_or(0));
    if (!index) StoreChoice(l.box, l.choices, l.key);
  }
}

// Stores the selected item's Value, not its index. An index of -1 (nothing selected) or one past
// the list writes nothing.
void TfrmMain::StoreChoice(QComboBox *box, const std::vector<TChoice> &choices, const char *key) {
  const int index = box->currentIndex();
  if (index >= 0 && size_t(index) < choices.size())
    GlobalObject().Settings().WriteInteger(kSettingsSection, key, choices[size_t(index)].Value);
}

// Both take effect from the next conversion on.
void TfrmMain::cboQualityChange() {
  // Asks for a new estimate once the new choice is stored.
  StoreChoice(cboQuality, QualityChoices(), kQualityKey);
  RequestEstimate();
}

void TfrmMain::cboFrameRateChange() {
  StoreChoice(cboFrameRate, FrameRateChoices(), kFrameRateKey);
  RequestEstimate();
}

void TfrmMain::cboMaxSizeChange() {
  StoreChoice(cboMaxSize, MaxSizeChoices(), kMaxSizeKey);
  RequestEstimate();
}

// Copies the box's state into option and writes the same value under key.
void TfrmMain::SetOption(QCheckBox *box, const char *key, bool &option) {
  option = box->isChecked();
  GlobalObject().Settings().WriteBool(kSettingsSection, key, option);
}

// The optimisations take effect from the next conversion on.
void TfrmMain::chkOptimzeClick() {
  // Both the form's field and the conversion object take the new value before the estimate is
  // asked for.
  SetOption(chkOptimze, kOptimizeKey, FOptimize);
  FConversion->Optimize = FOptimize;
  RequestEstimate();
}

void TfrmMain::chkOptmizecolormapClick() {
  SetOption(chkOptmizecolormap, kOptimizeColorMapKey, FOptimizeColorMap);
  FConversion->OptimizeColorMap = FOptimizeColorMap;
  RequestEstimate();
}

void TfrmMain::chkPreviewClick() {
  // Unchecking hides the preview window; the encoder's preview bitmap is switched off whether the
  // box was checked or unchecked.
  if (!chkPreview->isChecked()) FPreviewForm->hide();
  FFEncoder->SetPreviewBitmap(false);
  SetOption(chkPreview, kPreviewKey, FPreview);
}

void TfrmMain::btn_outputClick() {
  std::string path = ChooseDirectory();
  // An empty path, as when the chooser is cancelled, or the path already shown changes nothing.
  if (path.empty() || path == edDirectory->text().toStdString()) return;
  // Paths of three characters or fewer, such as "/" or a drive root, are refused with a warning.
  if (path.size() <= 3) {
    ShowWarning("The path " + path + " is not a valid directory.");
    return;
  }
  // An unwritable choice is reported with the login name, then HomeFolder("morvacelfree") is
  // stored and shown in its place.
  if (!TGlobalObject::DirectoryWritable(path)) {
    std::string user = TGlobalObject::UserName();
    ShowWarning("You login as " + user + " .You don't have permission to write to directory:" + path);
    path = HomeFolder("morvacelfree");
  }
  GlobalObject().Settings().WriteString(kSettingsSection, kOutPutDirKey, path);
  edDirectory->setText(QString::fromStdString(path));
}

void TfrmMain::btn_openClick() {
  // The default is used only when nothing is stored. The folder opens only while the edit box
  // holds more than two characters.
  const std::string directory = StoredOutputDirectory(HomeFolder("dediruduvarodu"));
  if (edDirectory->text().size() > 2) OpenFolder(directory);
}
