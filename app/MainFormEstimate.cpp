// The size of the GIF before and after converting: the estimate on the
// status line, made in the background after every change, the settings a
// size limit chooses, and the file's size next to its estimate at the end.
#include <sys/stat.h>

#include <QComboBox>
#include <cstdio>

#include "app/MainForm.h"
#include "output/GIFConversion.h"
#include "output/SizeLimit.h"
#include "platform/MainThread.h"

void TfrmMain::RequestEstimate() {
  if (!FEstimator || FSourceFileName.empty() || Converting() || FFDecoder->VideoStreamCount() == 0) return;
  FEstimate.reset();
  FEstimateText.clear();
  FEstimator->Request(FSourceFileName, SourceVideoOf(*FFDecoder), ChosenSettings());
  lblStatus->setText(ChosenSettings().MaxBytes > 0 ? "Choosing the settings for the size limit..."
                                                   : "Estimating the size...");
}

void TfrmMain::EstimateDone(const TEstimateResult &result) {
  if (FDestroying || result.Request != FEstimator->Latest()) return;
  FEstimate = std::make_unique<TEstimateResult>(result);
  FEstimateText = result.Text;
  if (Converting()) return;
  lblStatus->setText(QString::fromStdString(FEstimateText));
  if (!result.Reason.empty()) Log(result.Reason);
  lblStatus->setToolTip(QString::fromStdString(result.Reason.empty() ? result.Text : result.Reason));
  if (FConvertWhenChosen) {
    FConvertWhenChosen = false;
    btnStartClick();
  }
}

void TfrmMain::ConversionEnded() {
  const std::string file = FConversion->OutputFileName();
  struct stat st {};
  if (FConversionFailed || file.empty() || stat(file.c_str(), &st) != 0) {
    RequestEstimate();
    return;
  }
  const int64_t bytes = st.st_size, estimate = FRunningChoice.Estimate.Bytes;
  std::string text = "Size: " + ByteSizeText(bytes);
  if (estimate > 0) text += " (estimated " + ByteSizeText(estimate) + ")";
  Log("***GIF written: " + file + ", " + std::to_string(bytes) + " bytes" +
      (estimate > 0 ? ", estimated " + std::to_string(estimate) : std::string()));
  lblStatus->setText(QString::fromStdString(text));
  const int64_t limit = FRunningChoice.Settings.MaxBytes;
  if (FRunningPass == 0 || bytes <= limit) return;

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
      lblStatus->setText(QString::fromStdString(next.Reason));
      return StartConversion(next, 2);
    } catch (const Exception &e) {
      failure = e.what();
    }
  } else {
    failure = "The GIF was still over the limit of " + ByteSizeText(limit) + " and was removed";
  }
  Log("***" + failure);
  lblStatus->setText(QString::fromStdString(failure));
  ShowWarning(failure);
}
