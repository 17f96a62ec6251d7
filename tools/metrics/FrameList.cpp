/*
 * Writes and reads frames.txt: one "rate NUM/DEN" line, then one line per frame with its file
 * name, start and length in seconds.
 */
#include "tools/metrics/FrameList.h"

#include <cstdio>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/BitmapFile.h"
#include "platform/Exception.h"
#include "platform/Format.h"

void SaveFrameList(const std::string &folder, const TFrameList &list) {
  std::string text = Format("rate %d/%d\n", list.RateNum, list.RateDen);
  for (const TSourceFrame &frame : list.Frames)
    text += Format("%s %.9g %.9g\n", frame.File.c_str(), frame.Start, frame.Length);
  WriteWholeFile(folder + "/" + kFrameListName, text.data(), text.size());
}

TFrameList LoadFrameList(const std::string &folder) {
  const std::string path = folder + "/" + kFrameListName;
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  TFrameList list;
  std::string line;
  // The count includes blank lines, which are skipped, so the rate must be on the file's very
  // first line; a file that starts with a blank line fails on its rate line.
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    bool good;
    if (number == 1) {
      char slash = 0;
      good = first == "rate" && (words >> list.RateNum >> slash >> list.RateDen) && slash == '/' && list.RateNum > 0 &&
             list.RateDen > 0;
    } else {
      TSourceFrame frame{first, 0, 0};
      // Negative times and lines with fewer than three fields are rejected.
      good = (words >> frame.Start >> frame.Length) && frame.Start >= 0 && frame.Length >= 0;
      list.Frames.push_back(frame);
    }
    std::string rest;
    // Words after the expected fields also make the line an error.
    if (!good || (words >> rest)) throw Exception(Format("%s, line %d: \"%s\" is not understood", path.c_str(), number, line.c_str()));
  }
  // An empty file reaches here with RateNum still 0.
  if (list.RateNum <= 0) throw Exception(path + ": no frame rate");
  if (list.Frames.empty()) throw Exception(path + ": no frames");
  return list;
}
