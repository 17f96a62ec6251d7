/*
 * Checks how the main window loads, stores and falls back on its settings file in the fixture's
 * scratch home, and tests the INI reader, the global helpers and the folder dialog on their own.
 * The window reads the file when shown, so values written before show() take effect, and the
 * file's text afterwards shows what the window wrote back. Fixture fields take the place of user
 * interaction: nextDirectory answers the folder chooser, warnings collects messages, and opened
 * records folders passed to the file browser. Ini() returns the whole file, so tests compare exact
 * contents, key order included.
 */
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/DirectoryDialog.h"
#include "platform/IniFile.h"
#include "tests/app/AppTestSupport.h"

namespace fs = std::filesystem;

std::string AppTest::Ini() const {
  // If the file is missing or unreadable, nothing is copied and the result is an empty string.
  std::ifstream f(home / ".config/vantabox/vantacelfree.ini");
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST_F(AppTest, AFirstRunStoresAndCreatesTheFallbackFolder) {
  EXPECT_TRUE(fs::is_directory(home / ".config/vantabox"));
  window->show();
  // On a first run only the folder is written; the option boxes keep their defaults without being
  // stored.
  EXPECT_EQ(Ini(), "[settings]\nOutPutDir=" + (home / "vantacel") + "\n");
  EXPECT_TRUE(fs::is_directory(home / "vantacel"));
  EXPECT_EQ(window->edDirectory->text().toStdString(), home / "vantacel");
  EXPECT_TRUE(window->OptimizeOption());
  EXPECT_FALSE(window->OptimizeColorMapOption());
}

TEST_F(AppTest, StoredOptionsSetTheBoxesAndAreWrittenBack) {
  fs::create_directories(home / "out");
  TIniFile ini(home / ".config/vantabox/vantacelfree.ini");
  ini.WriteString("settings", "OutPutDir", home / "out");
  ini.WriteString("settings", "optimize", "0");
  ini.WriteString("settings", "optimizecolormap", "1");
  window->show();
  EXPECT_EQ(window->edDirectory->text().toStdString(), home / "out");
  EXPECT_FALSE(window->chkOptimze->isChecked());
  EXPECT_FALSE(window->OptimizeOption());
  EXPECT_TRUE(window->chkOptmizecolormap->isChecked());
  EXPECT_TRUE(window->OptimizeColorMapOption());
  EXPECT_TRUE(window->chkPreview->isChecked());
  // Stored keys keep their order. preview is not written until its box is clicked.
  EXPECT_EQ(Ini(), "[settings]\nOutPutDir=" + (home / "out") + "\noptimize=0\noptimizecolormap=1\n");
  window->chkPreview->click();
  EXPECT_FALSE(window->PreviewOption());
  EXPECT_EQ(ini.ReadString("settings", "preview", "?"), "0");
}

TEST_F(AppTest, StoredQualityAndFrameRateSetTheChoicesAndAreWrittenBack) {
  TIniFile ini(home / ".config/vantabox/vantacelfree.ini");
  ini.WriteString("settings", "quality", "70");
  ini.WriteString("settings", "framerate", "15");
  window->show();
  // Quality is stored as a number: 70 selects Medium, and below High is 90 and Standard is 0.
  EXPECT_EQ(window->cboQuality->currentText(), "Medium");
  // Frame rate 15 selects "15 fps"; Original is stored as 0.
  EXPECT_EQ(window->cboFrameRate->currentText(), "15 fps");
  EXPECT_EQ(window->ChosenSettings().Quality, 70);
  EXPECT_EQ(window->ChosenSettings().MaxFrameRate, 15);
  EXPECT_EQ(ini.ReadString("settings", "quality", "?"), "70");
  window->cboQuality->setCurrentText("High");
  window->cboFrameRate->setCurrentText("Original");
  EXPECT_EQ(ini.ReadString("settings", "quality", "?"), "90");
  EXPECT_EQ(ini.ReadString("settings", "framerate", "?"), "0");
  EXPECT_EQ(window->ChosenSettings().Quality, 90);
  EXPECT_EQ(window->ChosenSettings().MaxFrameRate, 0);
  window->cboQuality->setCurrentText("Standard");
  // Choosing Standard writes 0 rather than removing the key.
  EXPECT_EQ(ini.ReadString("settings", "quality", "?"), "0");

  // A value that is none of the items (written by hand) gives the first
  // item, which is stored.
  ini.WriteString("settings", "framerate", "12");
  ini.WriteString("settings", "quality", "x");
  window.reset(); // one window at a time
  SetUp();
  window->show();
  EXPECT_EQ(window->cboFrameRate->currentText(), "Original");
  EXPECT_EQ(window->cboQuality->currentText(), "Standard");
  EXPECT_EQ(window->ChosenSettings().MaxFrameRate, 0);
  EXPECT_EQ(ini.ReadString("settings", "framerate", "?"), "0");
}

TEST_F(AppTest, TheSizeListAndMarksBecomeTheSettings) {
  window->show();
  struct Case {
    int Index;
    int SizeItem, Width;
    bool Half;
  } cases[] = {{0, 0, 0, false}, {6, 6, 0, false}, {29, 0, 320, false}, {32, 0, 800, false}, {33, 0, 0, true}};
  for (const Case &c : cases) {
    window->cboFrameSize->setCurrentIndex(c.Index);
    const TConversionSettings s = window->ChosenSettings();
    EXPECT_EQ(s.SizeItem, c.SizeItem) << c.Index;
    EXPECT_EQ(s.Width, c.Width) << c.Index;
    EXPECT_EQ(s.Height, 0) << c.Index;
    EXPECT_EQ(s.HalfSize, c.Half) << c.Index;
  }
  window->chkOptimze->click();
  // ChosenSettings reads the box's current state, so one click on optimize turns it off.
  EXPECT_FALSE(window->ChosenSettings().Optimize);
  EXPECT_FALSE(window->ChosenSettings().OptimizeColorMap);
  // The size is not stored: the settings file holds the folder and the box.
  EXPECT_EQ(Ini(), "[settings]\nOutPutDir=" + (home / "vantacel") + "\noptimize=0\n");
}

TEST_F(AppTest, ChoosingTheOutputDirectory) {
  window->show();
  const std::string first = Ini();
  // Cancel, and the folder already shown: nothing changes.
  nextDirectory = "";
  // An empty answer means the chooser was cancelled.
  window->btn_outputClick();
  nextDirectory = window->edDirectory->text().toStdString();
  window->btn_outputClick();
  // Picking the folder already shown writes nothing, so the file is unchanged.
  EXPECT_EQ(Ini(), first);
  // A root-like path is refused.
  nextDirectory = "/";
  window->btn_outputClick();
  // A root-like path is refused with a warning, and the stored folder stays.
  EXPECT_EQ(warnings, (std::vector<std::string>{"The path / is not a valid directory."}));
  EXPECT_EQ(Ini(), first);
  // A writable folder is stored.
  fs::create_directories(home / "gifs");
  nextDirectory = home / "gifs";
  window->btn_outputClick();
  EXPECT_EQ(window->edDirectory->text().toStdString(), home / "gifs");
  EXPECT_EQ(TIniFile(home / ".config/vantabox/vantacelfree.ini").ReadString("settings", "OutPutDir", ""), home / "gifs");
  // One that cannot be written to is replaced by the fallback, after a word.
  nextDirectory = home / "no/such/folder";
  window->btn_outputClick();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[1], "You login as " + TGlobalObject::UserName() +
                             " .You don't have permission to write to directory:" + (home / "no/such/folder"));
  // After the permission warning, the folder becomes home/"morvacelfree", not the home/"vantacel"
  // that a first run creates.
  EXPECT_EQ(window->edDirectory->text().toStdString(), home / "morvacelfree");
  // "Open" shows the stored folder in the file browser.
  window->btn_openClick();
  // "Open" passes the stored folder to the file browser hook.
  EXPECT_EQ(opened, (std::vector<std::string>{home / "morvacelfree"}));
}

TEST_F(AppTest, AnUnwritableStoredFolderFallsBackAtStartUp) {
  TIniFile ini(home / ".config/vantabox/vantacelfree.ini");
  // A stored folder under /proc cannot be written to, so start-up replaces it with
  // home/"vantacel", creates that folder and stores it.
  ini.WriteString("settings", "OutPutDir", "/proc/vantacel");
  window->show();
  EXPECT_EQ(ini.ReadString("settings", "OutPutDir", ""), home / "vantacel");
  EXPECT_TRUE(fs::is_directory(home / "vantacel"));
}

TEST(IniFile, ReadsIntegersOrTheDefault) {
  TTempFolder dir;
  const std::string path = dir / "x.ini";
  // The lines cover a plain integer, blanks around a value, a decimal, an empty value and a number
  // too large for an int.
  std::ofstream(path) << "[s]\na=15\nb= -3 \nc=12.5\nd=\ne=99999999999\n";
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("s", "a", 0), 15);
  // Blanks around a number are allowed, so " -3 " reads as -3.
  EXPECT_EQ(ini.ReadInteger("s", "b", 0), -3);
  // Anything that is not a whole int, such as 12.5, an empty value, an out-of-range number or a
  // missing key, gives the default.
  EXPECT_EQ(ini.ReadInteger("s", "c", 7), 7);
  EXPECT_EQ(ini.ReadInteger("s", "d", 7), 7);
  EXPECT_EQ(ini.ReadInteger("s", "e", 7), 7); // beyond an int
  EXPECT_EQ(ini.ReadInteger("s", "missing", 7), 7);
  EXPECT_TRUE(ini.ReadBool("s", "e", false)); // as before: a non-zero number
  ini.WriteInteger("s", "a", 90);
  // WriteInteger stores the decimal text, as ReadString shows.
  EXPECT_EQ(ini.ReadString("s", "a", ""), "90");
}

TEST(IniFile, ReadsAndWritesOneValueAtATime) {
  TTempFolder dir;
  const std::string path = dir / "x.ini";
  std::ofstream(path) << "; a comment\n[other]\nOutPutDir=elsewhere\n\n[Settings]\npreview = 1\nbad=yes\n";
  TIniFile ini(path);
  // OutPutDir belongs to [other], so it is not found under settings; section names match whatever
  // their case, so "settings" finds "[Settings]".
  EXPECT_EQ(ini.ReadString("settings", "OutPutDir", "def"), "def");
  // Key names also match whatever their case.
  EXPECT_EQ(ini.ReadString("other", "outputdir", "def"), "elsewhere");
  EXPECT_TRUE(ini.ReadBool("settings", "preview", false));
  EXPECT_TRUE(ini.ReadBool("settings", "bad", true)); // not a number: the default
  EXPECT_FALSE(ini.ReadBool("settings", "missing", false));
  ini.WriteBool("settings", "preview", false);
  ini.WriteString("settings", "OutPutDir", "/tmp/x");
  ini.WriteString("new", "k", "v");
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  // Writing keeps comments, blank lines and other keys. A changed value is rewritten as key=value
  // without blanks, a new key goes at the end of its section, and a new section is added after one
  // blank line.
  EXPECT_EQ(s.str(), "; a comment\n[other]\nOutPutDir=elsewhere\n\n[Settings]\npreview=0\nbad=yes\nOutPutDir=/tmp/x\n"
                     "\n[new]\nk=v\n");
  // A missing file reads as the default, but writing into a missing folder throws.
  EXPECT_EQ(TIniFile(dir / "missing.ini").ReadString("s", "k", "d"), "d");
  EXPECT_THROW(TIniFile(dir / "no/such/dir/x.ini").WriteString("s", "k", "v"), std::exception);
}

TEST(GlobalObject, Helpers) {
  // The result is the major number, a dot, then minor, release and build joined with no padding,
  // with a blank on each side: 1,2,0,1 gives " 1.201 " and 10,0,3,12 gives " 10.0312 ".
  EXPECT_EQ(TGlobalObject::FormatVersion(1, 2, 0, 1), " 1.201 ");
  EXPECT_EQ(TGlobalObject::FormatVersion(10, 0, 3, 12), " 10.0312 ");
  EXPECT_EQ(TGlobalObject::RightPart("abcdef", 2), "ef");
  // RightPart gives the last n characters, or the whole string when it is shorter.
  EXPECT_EQ(TGlobalObject::RightPart("ab", 5), "ab");
  TTempFolder dir;
  EXPECT_TRUE(TGlobalObject::DirectoryWritable(dir.Path()));
  // DirectoryWritable checks by writing a file, and removes it again afterwards.
  EXPECT_TRUE(fs::is_empty(dir.Path())); // the test file is gone again
  EXPECT_FALSE(TGlobalObject::DirectoryWritable(dir / "missing"));
  EXPECT_FALSE(TGlobalObject::UserName().empty());
  TGlobalObject g;
  // A path this short is rejected, so the earlier path stays.
  g.SetIniFilePath("abc"); // too short: ignored
  EXPECT_NE(g.IniFilePath(), "abc");
  // An empty product name leaves the default name in place.
  g.SetProductName("");
  EXPECT_EQ(g.ProductName(), "Vantacel Free");
}

TEST_F(AppTest, TheDirectoryDialogRefusesSystemFolders) {
  TfmDirectory dialog(window.get());
  dialog.ShowMessage = [this](const std::string &m) { warnings.push_back(m); };
  dialog.FormShow();
  // The dialog opens on the home folder.
  EXPECT_EQ(dialog.SelectedPath(), home.Path());
  EXPECT_TRUE(dialog.btnOk->isEnabled());
  for (const char *path : {"/", "/proc", "/sys", "/dev"}) {
    dialog.SelectPath(path);
    // Selecting the root folder or a system folder disables OK.
    EXPECT_FALSE(dialog.btnOk->isEnabled()) << path;
  }
  dialog.SelectPath("/tmp");
  EXPECT_TRUE(dialog.btnOk->isEnabled());
  dialog.btnOkClick();
  EXPECT_EQ(dialog.ResultPath(), "/tmp");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  dialog.btnCancelClick();
  // Cancel clears the chosen path.
  EXPECT_EQ(dialog.ResultPath(), "");
  EXPECT_FALSE(TfmDirectory::OnOpticalDisc("/tmp"));
  EXPECT_TRUE(warnings.empty());
}

// A folder where the settings file should be: no write can succeed, not
// even for the superuser.
TEST_F(AppTest, AnUnwritableSettingsFileIsReportedAndTheWindowKeepsRunning) {
  const std::string ini = home / ".config/vantabox/vantacelfree.ini";
  // Making the settings path a folder makes every write fail with "Is a directory".
  fs::create_directories(ini);
  fs::create_directories(home / "out");
  nextDirectory = home / "out";
  const std::string failure = "Cannot write file " + ini + ": Is a directory";
  // Each of these actions writes the settings file, so each must report the failure exactly once.
  const std::pair<const char *, std::function<void()>> actions[] = {
      {"first start", [&] { window->show(); }},
      {"a click on an option box", [&] { window->chkOptimze->click(); }},
      {"choosing the output folder", [&] { window->btn_output->click(); }},
  };
  for (const auto &[what, act] : actions) {
    SCOPED_TRACE(what);
    // Clearing first means each action's warnings are counted on their own.
    warnings.clear();
    act();
    EXPECT_EQ(warnings, (std::vector<std::string>{failure}));
    // The same text also goes to the log, after the "***" prefix.
    EXPECT_EQ(window->LogLines().back(), "***" + failure);
  }
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->OptimizeOption()); // the click took effect; only storing it failed
}

TEST(IniFile, ValuesLoseTheBlanksAroundThem) {
  TTempFolder dir;
  const std::string path = dir / "blanks.ini";
  // Blanks, tabs and a carriage return around values, and a blank before a key's "=", are all
  // stripped.
  std::ofstream(path) << "[settings]\nOutPutDir= /x \t\r\noptimize =  0\n";
  const TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("settings", "OutPutDir", "?"), "/x");
  // After trimming, "  0" reads as false.
  EXPECT_FALSE(ini.ReadBool("settings", "optimize", true));
}
