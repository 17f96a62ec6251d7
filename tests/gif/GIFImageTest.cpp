// The GIF object model: defaults, appending, the screen, copying, versions.
#include <gtest/gtest.h>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "platform/Exception.h"
#include "tests/gif/GifTestSupport.h"

namespace {

// Runs the action and returns the message of any Exception it throws, so a test can check the
// exact text of a refusal; it returns "(no error)" when nothing is thrown, and other exception
// types pass through to the test.
std::string ErrorOf(const std::function<void()> &action) {
  try {
    action();
  } catch (const Exception &e) {
    return e.what();
  }
  return "(no error)";
}

// Switches from the default rmQuantize reduction (see the defaults test) to the window's settings,
// and returns the same image so a call such as WindowGIF(gif).Add(...) can chain.
TGIFImage &WindowGIF(TGIFImage &gif) {
  gif.SetColorReduction(TColorReduction::rmQuantizeWindows);
  gif.SetDitherMode(TDitherMode::dmFloydSteinberg);
  gif.SetReductionBits(8);
  return gif;
}

TEST(GIFImage, StartsEmptyWithTheDefaultSettings) {
  TGIFImage gif;
  EXPECT_EQ(gif.FrameCount(), 0);
  EXPECT_EQ(gif.Header().ScreenWidth(), 0);
  EXPECT_EQ(gif.Header().ScreenHeight(), 0);
  EXPECT_TRUE(gif.Header().ColorMap().Empty());
  EXPECT_EQ(gif.ColorReduction(), TColorReduction::rmQuantize);
  EXPECT_EQ(gif.ReductionBits(), 8);
  EXPECT_EQ(gif.DitherMode(), TDitherMode::dmFloydSteinberg);
  EXPECT_FALSE(gif.Animate());
  EXPECT_EQ(gif.AnimationLoop(), 1);
  EXPECT_FALSE(gif.DrawDither());
  EXPECT_EQ(gif.AnimationSpeed(), 100);
  EXPECT_TRUE(gif.Transparent());
  EXPECT_EQ(gif.Version(), TGIFVersion::gvUnknown);
}

// The logical screen grows to the largest width and the largest height seen, not to their sums:
// widths 320, 400, 50 give 400, and heights 240, 100, 300 give 300.
TEST(GIFImage, AppendedPicturesGrowTheScreenAndClearResetsIt) {
  TGIFImage gif;
  WindowGIF(gif);
  TGIFFrame &first = gif.Add(GradientPicture(320, 240, 1));
  EXPECT_EQ(gif.FrameCount(), 1);
  EXPECT_EQ(first.LocalColorMap().Count(), 256);
  EXPECT_EQ(first.Width(), 320);
  EXPECT_EQ(first.Height(), 240);
  EXPECT_EQ(first.Data().size(), 320u * 240u);
  // Appending a picture gives the frame no graphic control extension.
  EXPECT_EQ(first.GraphicControlExtension(), nullptr);
  EXPECT_EQ(gif.Header().ScreenWidth(), 320);
  EXPECT_EQ(gif.Header().ScreenHeight(), 240);

  gif.Add(GradientPicture(400, 100, 2));
  gif.Add(GradientPicture(50, 300, 3));
  EXPECT_EQ(gif.FrameCount(), 3);
  EXPECT_EQ(gif.Header().ScreenWidth(), 400);
  EXPECT_EQ(gif.Header().ScreenHeight(), 300);

  gif.Clear();
  EXPECT_EQ(gif.FrameCount(), 0);
  EXPECT_EQ(gif.Header().ScreenWidth(), 0);
  EXPECT_EQ(gif.Header().ScreenHeight(), 0);
}

// An empty bitmap still appends a frame, but an empty one, and the screen stays 0 wide.
TEST(GIFImage, EmptyPictureAppendsAnEmptyFrame) {
  TGIFImage gif;
  TGIFFrame &frame = WindowGIF(gif).Add(TBitmap());
  EXPECT_EQ(gif.FrameCount(), 1);
  EXPECT_TRUE(frame.Empty());
  EXPECT_EQ(gif.Header().ScreenWidth(), 0);
}

// Each palette entry i is {i, 255 - i, 7, 0}; the map entry checked below reverses the first three
// fields, so entry 200, {200, 55, 7, 0}, shows as (7, 55, 200).
TEST(GIFImage, IndexedPicturesKeepTheirPaletteAndIndices) {
  TBitmap picture(3, 2, TPixelFormat::pf8bit);
  for (int i = 0; i < 256; ++i) picture.Palette()[size_t(i)] = {uint8_t(i), uint8_t(255 - i), 7, 0};
  const uint8_t indices[2][3] = {{5, 0, 255}, {9, 9, 200}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) picture.ScanLine(y)[x] = indices[y][x];
  TGIFImage gif;
  TGIFFrame &frame = gif.Add(picture);
  EXPECT_EQ(frame.Data(), (std::vector<uint8_t>{5, 0, 255, 9, 9, 200}));
  ASSERT_EQ(frame.LocalColorMap().Count(), 256);
  EXPECT_EQ(frame.LocalColorMap()[200], (TGIFColor{7, 55, 200}));
}

// A frame must keep left + width and top + height within 65535, with no negative values: 65525 +
// 10 reaches exactly 65535 and is taken, while 65525 + 11 and 65535 + 1 are each one past the
// limit.
TEST(GIFImage, FramesMustFitIn65535Pixels) {
  TGIFImage gif;
  TGIFFrame &frame = gif.AddFrame();
  frame.SetBounds(65535 - 10, 0, 10, 1);
  EXPECT_EQ(gif.Header().ScreenWidth(), 65535);
  for (auto bounds : {std::array<int, 4>{65535 - 10, 0, 11, 1}, std::array<int, 4>{0, 65535, 1, 1},
                      std::array<int, 4>{-1, 0, 1, 1}, std::array<int, 4>{0, 0, -1, 1}}) {
    EXPECT_EQ(ErrorOf([&] { frame.SetBounds(bounds[0], bounds[1], bounds[2], bounds[3]); }), "Invalid image size");
  }
  EXPECT_EQ(frame.Width(), 10); // unchanged by the refused bounds
}

// The second Add throws after one frame is in place; the frame count and the 20 x 10 screen must
// not take up any part of the refused 64 x 64 picture.
TEST(GIFImage, FailedAppendLeavesTheImageAsItWas) {
  TGIFImage gif;
  WindowGIF(gif).Add(GradientPicture(20, 10, 1));
  gif.SetColorReduction(TColorReduction::rmPalette); // not implemented
  EXPECT_THROW(gif.Add(GradientPicture(64, 64, 2)), Exception);
  EXPECT_EQ(gif.FrameCount(), 1);
  EXPECT_EQ(gif.Header().ScreenWidth(), 20);
  EXPECT_EQ(gif.Header().ScreenHeight(), 10);
}

// Add accepts a frame or a whole image and refuses a header, a colour map or an extension, each
// with the same message.
TEST(GIFImage, AddsCopiesOfFramesAndImagesAndNothingElse) {
  TGIFImage source;
  source.Header().ColorMap().Assign({{1, 2, 3}, {4, 5, 6}});
  TGIFFrame &frame = AddIndexedFrame(source, 2, 3, 2, 1, {1, 0}, {});
  frame.AddExtension<TGIFGraphicControlExtension>().SetDelay(7);

  TGIFImage target;
  // The cast selects the generic overload, the one that checks the object's type.
  target.Add(static_cast<const TGIFPersistent &>(frame));
  ASSERT_EQ(target.FrameCount(), 1);
  const TGIFFrame &copy = target.Images()[0];
  EXPECT_EQ(copy.Data(), frame.Data());
  EXPECT_EQ(copy.Left(), 2);
  EXPECT_EQ(copy.Top(), 3);
  // The copy carries the colours it showed in its own map.
  EXPECT_EQ(copy.LocalColorMap().Count(), 2);
  EXPECT_EQ(copy.LocalColorMap()[1], (TGIFColor{4, 5, 6}));
  ASSERT_NE(copy.GraphicControlExtension(), nullptr);
  EXPECT_EQ(copy.GraphicControlExtension()->Delay(), 7);
  // The copied extension points back to its new frame, not to the frame it was copied from.
  EXPECT_EQ(&copy.GraphicControlExtension()->Frame(), &copy);
  // The screen width is the frame's left 2 plus its width 2.
  EXPECT_EQ(target.Header().ScreenWidth(), 4);

  target.Add(source);
  // Adding the image to itself copies only the two frames it had at the start: 2 + 2 = 4, with no
  // loop over the frames it appends.
  target.Add(target); // each frame of itself once
  EXPECT_EQ(target.FrameCount(), 4);

  for (const TGIFPersistent *other : std::initializer_list<const TGIFPersistent *>{
           &source.Header(), &source.Header().ColorMap(), source.Images()[0].GraphicControlExtension()}) {
    EXPECT_EQ(ErrorOf([&] { target.Add(*other); }), "Object type not supported for operation");
  }
  EXPECT_EQ(target.FrameCount(), 4);
}

// Assign replaces the frames already present and copies the header map with its sorted flag, the
// colour reduction and the animation flag, but not the reduction bits.
TEST(GIFImage, CopyGivesEveryFrameItsActiveMapAndAllExtensions) {
  TGIFImage source;
  source.Header().ColorMap().Assign({{10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
  source.Header().ColorMap().SetSorted(true);
  source.SetReductionBits(5);
  source.SetColorReduction(TColorReduction::rmQuantizeWindows);
  source.SetAnimate(true);
  for (int i = 0; i < 3; ++i) AddIndexedFrame(source, i, 0, 2, 2, {uint8_t(i), 0, 1, 2}, {});
  TGIFFrame &first = source.Images()[0];
  first.AddExtension<TGIFAppExtNSLoop>().SetLoops(0);
  first.AddExtension<TGIFCommentExtension>().SetText("made by hand");
  // Five extensions in all; the graphic control extension is the third, and the copy must find it
  // at that same position.
  TGIFGraphicControlExtension &control = first.AddExtension<TGIFGraphicControlExtension>();
  control.SetDisposal(TDisposalMethod::dmPrevious);
  TGIFTextExtension &text = first.AddExtension<TGIFTextExtension>();
  text.Text = "hello";
  text.GridWidth = 40;
  TGIFUnknownAppExtension &app = first.AddExtension<TGIFUnknownAppExtension>();
  app.SetIdentifier("XMP DataXMP", "");
  app.SetData({9, 8, 7});

  TGIFImage copy;
  copy.Add(GradientPicture(8, 8, 1)); // replaced by the copy
  copy.Assign(source);

  ASSERT_EQ(copy.FrameCount(), source.FrameCount());
  EXPECT_EQ(copy.Header().ScreenWidth(), 4);
  EXPECT_EQ(copy.Header().ColorMap().Count(), 3);
  EXPECT_TRUE(copy.Header().ColorMap().Sorted());
  EXPECT_EQ(copy.ReductionBits(), 8); // keeps its own
  EXPECT_EQ(copy.ColorReduction(), TColorReduction::rmQuantizeWindows);
  EXPECT_TRUE(copy.Animate());
  for (int i = 0; i < copy.FrameCount(); ++i) {
    const TGIFFrame &f = copy.Images()[i];
    EXPECT_EQ(f.LocalColorMap().Count(), 3);
    EXPECT_TRUE(f.LocalColorMap().Sorted());
    EXPECT_EQ(f.LocalColorMap()[2], (TGIFColor{70, 80, 90}));
    EXPECT_EQ(f.Data(), source.Images()[i].Data());
    EXPECT_EQ(f.Left(), i);
  }
  const TGIFFrame &copied = copy.Images()[0];
  ASSERT_EQ(copied.Extensions().Count(), 5);
  EXPECT_EQ(dynamic_cast<TGIFAppExtNSLoop &>(copied.Extensions()[0]).Loops(), 0);
  EXPECT_EQ(dynamic_cast<TGIFCommentExtension &>(copied.Extensions()[1]).Text(), "made by hand");
  EXPECT_EQ(copied.GraphicControlExtension(), &copied.Extensions()[2]);
  EXPECT_EQ(copied.GraphicControlExtension()->Disposal(), TDisposalMethod::dmPrevious);
  EXPECT_EQ(dynamic_cast<TGIFTextExtension &>(copied.Extensions()[3]).Text, "hello");
  EXPECT_EQ(dynamic_cast<TGIFUnknownAppExtension &>(copied.Extensions()[4]).Data(), (std::vector<uint8_t>{9, 8, 7}));

  // The copy writes the same pictures, each frame with its own table.
  const TDecodedGIF a = DecodeGIF(SaveToBytes(source)), b = DecodeGIF(SaveToBytes(copy));
  EXPECT_EQ(Composite(a), Composite(b));
  // The source frame has no local table of its own, but the copy writes one with four entries: its
  // three colours, filled up to a power of two.
  EXPECT_TRUE(a.Frames[1].LocalTable.empty());
  EXPECT_EQ(b.Frames[1].LocalTable.size(), 4u);
  EXPECT_EQ(b.GlobalTable, a.GlobalTable);
}

// The version is worked out again on each call from the current contents: a sorted local map or
// any extension makes it 89a, and undoing both brings back 87a.
TEST(GIFImage, VersionIs89aOnlyWhenSomethingNeedsIt) {
  TGIFImage gif;
  TGIFFrame &frame = AddIndexedFrame(gif, 0, 0, 1, 1, {0}, {{1, 1, 1}});
  EXPECT_EQ(gif.Version(), TGIFVersion::gv87a);
  frame.LocalColorMap().SetSorted(true);
  EXPECT_EQ(gif.Version(), TGIFVersion::gv89a);
  frame.LocalColorMap().SetSorted(false);
  frame.AddExtension<TGIFCommentExtension>();
  EXPECT_EQ(gif.Version(), TGIFVersion::gv89a);
  frame.DeleteExtension(0);
  EXPECT_EQ(gif.Version(), TGIFVersion::gv87a);
}

// Ensure returns the existing control extension rather than adding a second one, and adding
// another one explicitly throws.
TEST(GIFImage, FrameHoldsOneGraphicControlExtension) {
  TGIFImage gif;
  TGIFFrame &frame = gif.AddFrame();
  TGIFGraphicControlExtension &control = frame.EnsureGraphicControlExtension();
  EXPECT_EQ(&frame.EnsureGraphicControlExtension(), &control);
  EXPECT_THROW(frame.AddExtension<TGIFGraphicControlExtension>(), Exception);
  frame.AddExtension<TGIFCommentExtension>();
  // Index 0 is the control extension, added first, so deleting it leaves only the comment and
  // clears the frame's pointer to it.
  frame.DeleteExtension(0);
  EXPECT_EQ(frame.GraphicControlExtension(), nullptr);
  EXPECT_EQ(frame.Extensions().Count(), 1);
}

TEST(GIFImage, WarnsAboutFramesOutsideTheScreen) {
  TGIFImage gif;
  std::vector<std::string> warnings;
  // The handler receives the image that raised the warning, so the test can check it is this gif.
  gif.OnWarning = [&](TGIFImage &sender, const std::string &message) {
    EXPECT_EQ(&sender, &gif);
    warnings.push_back(message);
  };
  AddIndexedFrame(gif, 0, 0, 4, 4, std::vector<uint8_t>(16, 0), {{0, 0, 0}});
  SaveToBytes(gif);
  EXPECT_TRUE(warnings.empty());
  // The 4-pixel-wide frame now reaches one column past a 3-wide screen; saving still goes ahead
  // but reports the overflow through OnWarning.
  gif.Header().SetScreenWidth(3);
  SaveToBytes(gif);
  EXPECT_EQ(warnings, std::vector<std::string>{"Image exceeds Logical Screen size"});
}

} // namespace
