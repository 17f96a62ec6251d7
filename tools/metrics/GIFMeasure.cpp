/*
 * Measures a GIF against its source frames. It loads the frame list from the folder and the GIF's
 * delays and size. For each source frame in order, it decodes the GIF frame that ShownFrames picks
 * for that frame, and both pictures go into a TQualityMeter. The GIF reader only moves forward, so
 * the loop reads frames until it reaches the chosen one, and reuses the last picture when several
 * source frames pick the same one.
 */
#include "tools/metrics/GIFMeasure.h"

#include <filesystem>
#include <numeric>

#include "platform/Exception.h"
#include "platform/Format.h"
#include "tools/metrics/FrameList.h"
#include "tools/metrics/GIFFrameReader.h"
#include "tools/metrics/PictureCodec.h"

TGIFMeasurement MeasureGIF(const std::string &frameFolder, const std::string &gifPath) {
  const TFrameList list = LoadFrameList(frameFolder);
  TGIFFrameReader gif(gifPath);
  TGIFMeasurement m;
  m.Bytes = int64_t(std::filesystem::file_size(gifPath));
  m.GIFFrames = int(gif.Delays().size());
  // Delays add up in hundredths and then become seconds: delays 10, 10 and 4 give 24, so 0.24.
  m.PlayTime = std::accumulate(gif.Delays().begin(), gif.Delays().end(), 0) / 100.0;
  m.SourceTime = list.Frames.back().Start + list.Frames.back().Length;

  std::vector<double> starts, lengths;
  for (const TSourceFrame &frame : list.Frames) {
    starts.push_back(frame.Start);
    lengths.push_back(frame.Length);
  }
  const std::vector<size_t> shown = ShownFrames(starts, lengths, gif.Delays());
  TQualityMeter meter;
  TBitmap picture;
  size_t read = 0; // GIF frames read so far; picture holds the last
  for (size_t i = 0; i < list.Frames.size(); ++i) {
    // ShownFrames only moves its index forward, so this loop only reads ahead. For shown {0, 0,
    // 1}, the first source frame reads GIF frame 0, the second reuses it, and the third reads
    // frame 1.
    while (read <= shown[i]) {
      // The message counts frames from 1, so read + 1 names the frame that failed.
      if (!gif.Next(picture)) throw Exception(gifPath + Format(": frame %zu does not decode", read + 1));
      ++read;
    }
    const TBitmap source = LoadPNGFile(frameFolder + "/" + list.Frames[i].File);
    if (source.Width() != gif.Width() || source.Height() != gif.Height())
      throw Exception(Format("%s is %dx%d, the source frames %dx%d", gifPath.c_str(), gif.Width(), gif.Height(),
                             source.Width(), source.Height()));
    meter.Add(source, picture);
  }
  m.Figures = meter.Figures();
  return m;
}

std::string MeasurementText(const TGIFMeasurement &m) {
  return Format("bytes %lld\nframes %d\ngif_frames %d\nmean_psnr_db %.3f\nflicker_percent %.3f\nstill_pixels %lld\n"
                "play_time_s %.2f\nsource_time_s %.3f\n",
                (long long)m.Bytes, m.Figures.Frames, m.GIFFrames, m.Figures.MeanPSNR, m.Figures.FlickerPercent(),
                (long long)m.Figures.StillPixels, m.PlayTime, m.SourceTime);
}
