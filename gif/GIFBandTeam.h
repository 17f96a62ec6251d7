#pragma once
// A few threads that work through the bands of one picture together: Run
// hands out band numbers 0 to count-1, each once, to the calling thread
// and the team's helpers, and returns when every band is done. A band's
// work must depend only on its number (never on which thread runs it or
// in what order), so the result is the same for any number of threads.
// Each thread has a number of its own (0 for the caller, 1 up for the
// helpers) for state it keeps between bands, such as a lookup table.
//
//   TGIFBandTeam team(0);                       // one thread per core
//   team.Run(rows / 16, [&](int band, int worker) { ... rows of the band ... });
//
// An exception thrown by a band is rethrown by Run (the first one; the
// bands not started yet are skipped). Run is called by one thread at a
// time.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TGIFBandTeam {
public:
  using TBand = std::function<void(int band, int worker)>;

  // threads: threads at work in Run, the caller's included (0: one per
  // processor core).
  explicit TGIFBandTeam(int threads);
  ~TGIFBandTeam();
  TGIFBandTeam(const TGIFBandTeam &) = delete;
  TGIFBandTeam &operator=(const TGIFBandTeam &) = delete;

  // Threads at work in Run, the caller's included.
  int Threads() const { return int(FHelpers.size()) + 1; }
  void Run(int count, const TBand &band);

private:
  void Help(int worker);
  // Ends the helpers.
  void Stop();
  // Works off bands until none is left or one failed.
  void Work(int worker);

  std::mutex FLock;
  std::condition_variable FStart, FDone;
  // Guarded by FLock: the job, its next band, the helpers still in it,
  // its first failure, and a count of jobs so a helper joins each once.
  const TBand *FBand = nullptr;
  int FCount = 0, FNext = 0, FBusy = 0;
  long FJob = 0;
  bool FStopping = false;
  std::exception_ptr FError;
  std::vector<std::thread> FHelpers;
};
