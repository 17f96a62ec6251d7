// The size of the GIF before and after converting: the estimate on the
// status line, made in the background after every change, the settings a
// size limit chooses, and the file's size next to its estimate at the end.
#include <QComboBox>
#include <cstdio>

#include "app/ElidedLabel.h"
#include "app/MainForm.h"
#include "output/GIFConversion.h"
#include "output/SizeLimit.h"
#include "platform/MainThread.h"

void TfrmMain::RequestEstimate() {
  if (!FEstimator || FSourceFileName.empty() || Converting() || FFDecoder->VideoStreamCount() == 0) return;
  FEstimate.reset();
  FEstimateText.clear();
  FEstimator->Request(FSourceFileName, SourceVideoOf(*FFDecoder), ChosenSettings());
  lblStatus->SetText(ChosenSettings().MaxBytes > 0 ? "Choosing the settings for the size limit..."
                                                   : "Estimating the size...");
}

void TfrmMain::EstimateDone(const TEstimateResult &result) {
  if (FDestroying || result.Request != FEstimator->Latest()) return;
  FEstimate = std::make_unique<TEstimateResult>(result);
  FEstimateText = result.Text;
  if (Converting()) return;
  if (!result.Reason.empty()) Log(result.Reason);
  lblStatus->SetText(QString::fromStdString(FEstimateText),
                     QString::fromStdString(result.Reason.empty() ? result.Text : result.Reason));
  if (FConvertWhenChosen) {
    FConvertWhenChosen = false;
    btnStartClick();
  }
}

void TfrmMain::LargerConversionEnded(const TWrittenGIF &larger) {
  const TWrittenGIF first = *FLargerThan;
  FLargerThan.reset();
  FConversion->SetOutputFile("");
  if (KeepTheLargerIfItFits(first, larger, FStopAsked, FRunningChoice.Settings)) {
    TWrittenGIF kept = larger;
    kept.FileName = first.FileName;
    Log("***Kept the larger GIF in place of the first: " + WrittenGIFText(kept));
    ShowWritten(kept);
    return;
  }
  Log("***The larger GIF (" + ByteSizeText(larger.Bytes) + ") was not kept: " + WrittenGIFText(first));
  ShowWritten(first);
}

void TfrmMain::ConversionEnded() {
  // The status line and the log already say what was written, with the
  // estimate that was shown (WrittenGIFText).
  const std::optional<TWrittenGIF> written = FConversion->Written();
  if (FTaskFailed || !written) {
    RequestEstimate();
    return;
  }
  const std::string file = written->FileName;
  const int64_t bytes = written->Bytes;
  const int64_t limit = FRunningChoice.Settings.MaxBytes;
  if (FRunningPass == 0) return;
  if (FLargerThan) return LargerConversionEnded(*written);
  if (bytes <= limit) {
    // Well under the limit after lowering the settings: once more, one
    // step larger, into a file of its own.
    if (FRunningPass != 1 || FClosing || FStopAsked) return;
    TConversionSettings full = ChosenSettings();
    full.MaxBytes = limit;
    const std::optional<TSizeChoice> larger = OneStepLarger(SourceVideoOf(*FFDecoder), full, FRunningChoice, bytes);
    if (!larger) return;
    FLargerThan = *written;
    FConversion->SetOutputFile(LargerTryFileName(file));
    lblStatus->SetText(QString::fromStdString(larger->Reason));
    return StartConversion(*larger, 2);
  }

  // Over the limit: the file goes, and a first pass is followed by one
  // more, one step smaller.
  std::remove(file.c_str());
  Log("***The GIF weighed " + ByteSizeText(bytes) + ", over the limit of " + ByteSizeText(limit) +
      ": it was removed");
  std::string failure;
  if (FRunningPass == 1 && !FClosing) {
    try {
      TConversionSettings full = ChosenSettings();
      full.MaxBytes = limit;
      const TSizeChoice next = OneStepSmaller(SourceVideoOf(*FFDecoder), full, FRunningChoice, bytes);
      lblStatus->SetText(QString::fromStdString(next.Reason));
      return StartConversion(next, 2);
    } catch (const Exception &e) {
      failure = e.what();
    }
  } else {
    failure = "The GIF was still over the limit of " + ByteSizeText(limit) + " and was removed";
  }
  Log("***" + failure);
  lblStatus->SetText(QString::fromStdString(failure));
  ShowWarning(failure);
}
