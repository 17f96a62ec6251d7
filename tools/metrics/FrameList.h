#pragma once
// The list of a folder of source frames (frames.txt): the frame rate and,
// per frame, its picture file, start and length in seconds on the GIF's
// clock (the first frame starts at 0).
//
//   rate 30000/1001
//   000001.png 0 0.033367
//   000002.png 0.033367 0.033367
#include <string>
#include <vector>

inline constexpr const char *kFrameListName = "frames.txt";

struct TSourceFrame {
  std::string File; // relative to the folder
  double Start = 0, Length = 0;
};

struct TFrameList {
  int RateNum = 0, RateDen = 1;
  int Width = 0, Height = 0; // of the pictures (not stored in the list)
  std::vector<TSourceFrame> Frames;
  double Rate() const { return RateDen ? double(RateNum) / RateDen : 0; }
};

// Writes folder/frames.txt (Exception on failure).
void SaveFrameList(const std::string &folder, const TFrameList &list);
// Reads folder/frames.txt; Exception naming the line that is wrong.
TFrameList LoadFrameList(const std::string &folder);
