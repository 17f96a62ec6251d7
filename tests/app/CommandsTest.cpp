// The window's secondary commands: Save Image, the web and share buttons,
// the About box and the picture buttons.
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <filesystem>

#include "app/ImageButton.h"
#include "app/ShareLinks.h"
#include "app/WinAbout.h"
#include "platform/BitmapFile.h"
#include "platform/JpegFile.h"
#include "tests/app/AppTestSupport.h"
#include "tools/testmedia/FramePattern.h"

using namespace testmedia;
namespace fs = std::filesystem;

namespace {

// Scans for the byte 0xFF followed by the marker byte anywhere in the data; the last byte is never
// a start because it has no follower.
bool HasMarker(const std::vector<uint8_t> &jpeg, uint8_t marker) {
  for (size_t i = 0; i + 1 < jpeg.size(); i++)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return true;
  return false;
}

} // namespace

// Save Image proposes the video's name and writes the frame on screen: a
// bitmap for ".bmp" in any case, JPEG (quality 90, baseline) for any other
// name.
TEST_F(AppTest, SaveImageWritesTheFrameOnScreen) {
  Open(kMpeg4Avi);
  window->btnNextFrameClick();
  window->btnNextFrameClick();
  const TBitmap &frame = window->FrameBitmap();
  // The frame's number is read back from the pattern drawn in its pixels, so this checks that the
  // picture on screen is the one saved.
  ASSERT_EQ(ReadFrameNumber(frame), 2);

  for (const char *name : {"shot.bmp", "shot.BMP"}) {
    nextSaveName = home / name;
    window->btnSaveClick();
    // Byte-for-byte equal to the encoder's output; both letter cases of the extension choose the
    // bitmap format.
    EXPECT_EQ(ReadWholeFile(nextSaveName), EncodeBMP(frame)) << name;
    EXPECT_EQ(ReadFrameNumber(LoadBitmapFromBMPFile(nextSaveName)), 2);
    fs::remove(nextSaveName);
  }
  // Any extension other than ".bmp", or none at all, gives JPEG.
  for (const char *name : {"shot.jpg", "shot.png", "shot"}) {
    nextSaveName = home / name;
    window->btnSaveClick();
    const std::vector<uint8_t> bytes = ReadWholeFile(nextSaveName);
    EXPECT_EQ(bytes, EncodeJPEG(frame, 90)) << name;
    EXPECT_TRUE(HasMarker(bytes, 0xC0)) << name; // baseline
    EXPECT_FALSE(HasMarker(bytes, 0xC2)) << name; // not progressive
  }
  // Five saves, each with the video's name proposed in the dialog.
  EXPECT_EQ(proposedNames, std::vector<std::string>(5, "mpeg4"));

  const auto files = [&] { return std::distance(fs::directory_iterator(home.Path()), fs::directory_iterator()); };
  const auto before = files();
  // An empty answer from the dialog counts as cancelled: no file is written and no warning is
  // shown.
  nextSaveName = ""; // cancelled
  window->btnSaveClick();
  EXPECT_EQ(files(), before);
  EXPECT_TRUE(warnings.empty());
}

// Saving before any file is open, and after opening one with no picture, shows no dialog at all.
TEST_F(AppTest, SaveImageDoesNothingBeforeAFrameWasShown) {
  nextSaveName = home / "shot.bmp";
  window->btnSaveClick();
  Open(kAudioOnly); // opens, shows no picture
  window->btnSaveClick();
  EXPECT_TRUE(proposedNames.empty()); // no dialog
  EXPECT_FALSE(fs::exists(nextSaveName));
}

TEST_F(AppTest, SaveImageToAFileThatCannotBeWrittenSaysWhy) {
  Open(kMpeg4Avi);
  // The folder "missing" does not exist, so writing fails for both formats.
  for (const std::string &name : {home / "missing/shot.bmp", home / "missing/shot.jpg"}) {
    warnings.clear();
    nextSaveName = name;
    // Clicking the button goes through its signal connection rather than calling the slot
    // directly.
    window->btnSave->click();
    ASSERT_EQ(warnings.size(), 1u) << name;
    EXPECT_NE(warnings[0].find(name), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("No such file or directory"), std::string::npos) << warnings[0];
    // The same text goes to the log with a "***" prefix.
    EXPECT_EQ(window->LogLines().back(), "***" + warnings[0]);
  }
  EXPECT_TRUE(window->btnSave->isEnabled()); // and the window goes on
}

// Each share button opens its site's page for the product page; the Web
// Site button opens the product page itself.
TEST_F(AppTest, WebAndShareButtonsOpenTheirAddresses) {
  const std::string page = GlobalObject().ProductPage();
  ASSERT_EQ(page, "https://vantacel.example.org/");
  window->btnWebSite->click();
  for (TImageButton *b : {window->imgbtnfc, window->imgbtngoogle, window->imgbtntw, window->imgbtndelicious,
                          window->imgbtndigg, window->imgbtnstumbleupon, window->imgbtnreddit})
    b->click();
  // Shared query suffix of the last four share addresses.
  const std::string title = "&title=Vantacel%20-%20turn%20a%20video%20into%20an%20animated%20GIF";
  EXPECT_EQ(addresses, (std::vector<std::string>{
                           page,
                           "https://www.facebook.com/sharer/share.php?u=" + page,
                           "https://plus.google.com/share?url=" + page,
                           "https://twitter.com/intent/tweet?source=webclient&text=Vantacel%20turns%20any%20stretch%20of%"
                           "20a%20video%20into%20an%20animated%20GIF%20in%20a%20few%20clicks",
                           "https://del.icio.us/post?url=" + page + title,
                           "https://digg.com/submit?phase=2&url=" + page + title,
                           "https://www.stumbleupon.com/submit?url=" + page + title,
                           "https://www.reddit.com/submit?url=" + page + title,
                       }));
  EXPECT_EQ(window->imgbtnstumbleupon->toolTip(), "Stumbleupon");
  EXPECT_EQ(window->imgbtnfc->geometry(), QRect(553, 6, 32, 32));
  EXPECT_EQ(window->imgbtnreddit->geometry(), QRect(751, 6, 32, 32));
}

TEST(ShareLinks, ThePageGoesIntoTheQueryWithOnlyWhatWouldBreakItEscaped) {
  // Characters that keep their meaning inside a query value, such as ':', '/', '?' and '=', stay
  // unescaped.
  EXPECT_EQ(QueryValue("https://example.org/a?b=c"), "https://example.org/a?b=c");
  // '&', '#', '+' and space would end or change the value, so each becomes a percent code.
  EXPECT_EQ(QueryValue("x&y#z+w v"), "x%26y%23z%2Bw%20v");
  EXPECT_EQ(QueryValue("caf\xC3\xA9"), "caf%C3%A9");
  // The '&' inside the page is escaped so that it does not split the outer query.
  EXPECT_EQ(ShareAddress(TShareSite::Reddit, "https://e.org/?a=1&b=2"),
            "https://www.reddit.com/submit?url=https://e.org/?a=1%26b=2&title=Vantacel%20-%20turn%20a%20video%20into%"
            "20an%20animated%20GIF");
}

// The About button shows the About box modally, the same each time; its
// link opens the maker's site.
TEST_F(AppTest, AboutShowsTheProductAndItsHost) {
  std::vector<std::vector<std::string>> shown;
  // Runs inside the dialog's own modal loop, since btnAboutClick returns only after the dialog is
  // closed.
  const auto inspect = [&] {
    auto *about = qobject_cast<TfrmAbout1 *>(QApplication::activeModalWidget());
    ASSERT_NE(about, nullptr);
    shown.push_back({about->windowTitle().toStdString(), about->lbl4->text().toStdString(),
                     about->lbl1->text().toStdString(), about->lbl2->text().toStdString(),
                     about->lbl3->text().toStdString()});
    EXPECT_EQ(about->size(), QSize(330, 170));
    EXPECT_EQ(about->lbl3->width(), 300);
    // The link click records one address; btn1 closes the dialog and lets btnAboutClick return.
    about->lbl3Click();
    about->btn1->click();
  };
  // Two rounds show that the second opening looks like the first.
  for (int i = 0; i < 2; i++) {
    QTimer::singleShot(0, inspect);
    window->btnAboutClick();
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_EQ(shown[0][0], "About");
  EXPECT_EQ(shown[0][1], "Vantacel Free 1.000 ");
  EXPECT_EQ(shown[0][2].rfind("Copyright (c) 2012-", 0), 0u);
  EXPECT_EQ(shown[0][4], "vantacel.example.org");
  EXPECT_EQ(addresses, std::vector<std::string>(2, kMakerWebAddress));
  // One dialog, made once and kept.
  EXPECT_EQ(window->findChildren<TfrmAbout1 *>().size(), 1);
}

// The picture buttons show their hover and pressed pictures.
TEST(ImageButton, ShowsItsThreePictures) {
  TImageButton button(nullptr, "Reddit", QColor(255, 69, 0), "r");
  EXPECT_EQ(button.sizeHint(), QSize(32, 32));
  EXPECT_EQ(button.Face(), TImageButton::bfNormal);
  // While held down the button shows its pressed face.
  button.setDown(true);
  EXPECT_EQ(button.Face(), TImageButton::bfPressed);
  const QImage normal = button.Picture(TImageButton::bfNormal).toImage();
  const QImage hover = button.Picture(TImageButton::bfHover).toImage();
  const QImage pressed = button.Picture(TImageButton::bfPressed).toImage();
  EXPECT_EQ(normal.size(), QSize(32, 32));
  EXPECT_NE(normal, hover);
  EXPECT_NE(normal, pressed);
  // Pixel (16, 4) has the button's colour, lighter in the hover picture.
  EXPECT_EQ(normal.pixel(16, 4), QColor(255, 69, 0).rgb());
  EXPECT_EQ(hover.pixel(16, 4), QColor(255, 69, 0).lighter(125).rgb());
}

// The save dialog offers bitmaps and JPEG and adds ".bmp" to a bare name.
TEST(SavePictureDialog, OffersBitmapsAndJPEG) {
  QFileDialog dialog;
  // The non-native dialog has Qt's own widgets, so its type combo box can be found by name.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  TfrmMain::SetUpSavePictureDialog(dialog);
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog.defaultSuffix(), "bmp");
  // The combo shows each filter without its trailing pattern list, so the bitmap filter carries a
  // second copy of its pattern to keep it visible.
  EXPECT_EQ(dialog.nameFilters(), (QStringList{"Bitmaps (*.bmp) (*.bmp)", "JPEG Image File (*.jpg *.jpeg)"}));
  const auto *types = dialog.findChild<QComboBox *>("fileTypeCombo");
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->itemText(0), "Bitmaps (*.bmp)");
  EXPECT_EQ(types->itemText(1), "JPEG Image File");
}
