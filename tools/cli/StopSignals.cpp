/*
 * The calling thread blocks SIGINT, SIGTERM and SIGUSR1 before it starts a thread that waits for
 * them with sigwait, so a stop request reaches onSignal on that thread and not as an asynchronous
 * handler. The destructor wakes that thread with SIGUSR1, joins it and restores the old mask, so
 * the object must outlive every wait it is meant to cover.
 */
#include "tools/cli/StopSignals.h"

#include <pthread.h>

TStopSignals::TStopSignals(std::function<void()> onSignal) {
  sigemptyset(&FSignals);
  sigaddset(&FSignals, SIGINT);
  sigaddset(&FSignals, SIGTERM);
  sigaddset(&FSignals, SIGUSR1); // ends the waiting thread
  // Threads started after this point inherit the blocked set, which is why the object must exist
  // before the task's threads start.
  pthread_sigmask(SIG_BLOCK, &FSignals, &FOld);
  FThread = std::thread([this, onSignal = std::move(onSignal)] {
    int signal = 0;
    while (sigwait(&FSignals, &signal) == 0 && signal != SIGUSR1) onSignal();
  });
}

TStopSignals::~TStopSignals() {
  // SIGUSR1 is in the waited set, so sigwait returns it and the loop ends without calling
  // onSignal.
  pthread_kill(FThread.native_handle(), SIGUSR1);
  FThread.join();
  pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
}
