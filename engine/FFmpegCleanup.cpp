// The clean-up of a task's files and streams, at the end of every run and
// when the engine goes.
#include "engine/FFmpeg.h"
#include "engine/FFmpegOpen.h"

void TCustomFFmpeg::CleanUp() {
  // The output files of a join share one muxer; its file is closed once
  // (a second close finds nothing open) and the muxer goes with its last
  // record. A run that failed leaves its outputs unfinished, without
  // trailers: the files it created go, so that none looks like a result. A
  // file that was there before is never removed.
  for (TOutputFileRec &file : FOutputFiles)
    if (CloseOutputIO(file.Context, file.CreatedFile, FOutputsUnfinished) && FOutputsUnfinished)
      LogReportFmt(this, llWarning, "Removed output file \"%s\", which the failed task left unfinished",
                   LocalFilePath(file.Context->url).c_str());
  FOutputsUnfinished = false;
  FOutputStreams.clear();
  FOutputFiles.clear();
  FJoinMode = false;
  FJoinGroupSize = 0;
  // Stream records first: their decoders belong to them, their streams to
  // the demuxers the file records close.
  FInputStreams.clear();
  FInputFiles.clear();
  // The task's vhook modules end with it; their libraries stay loaded.
  FVHookModules.Release();
  FVideoHookInUse = false;
}
