/*
 * Records a stop signal in a flag that the waits check. catchStopSignals() must run before
 * waitUntilReady(), since it fills the mask used there; from then on the signals are blocked
 * outside ppoll(), and one that arrives stays pending until the next wait.
 */
#include "base/stop_signal.h"

#include <poll.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vambrix::tools {
namespace {

volatile std::sig_atomic_t gStopSignal = 0;
sigset_t gWhileWaiting;  // the mask during a wait: the stop signals let through

void noteStop(int signal) { gStopSignal = signal; }

// A service manager or a closed terminal sends SIGHUP: the same request.
constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

void catchStopSignals() {
    struct sigaction stop = {};
    stop.sa_handler = noteStop;
    sigemptyset(&stop.sa_mask);
    for (int signal : STOP_SIGNALS) sigaction(signal, &stop, nullptr);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : STOP_SIGNALS) sigaddset(&stops, signal);
    sigprocmask(SIG_BLOCK, &stops, &gWhileWaiting);
    // Taken out even if the process inherited them as blocked; otherwise they could not interrupt
    // a wait.
    for (int signal : STOP_SIGNALS) sigdelset(&gWhileWaiting, signal);
}

int stopSignal() { return gStopSignal; }

bool waitUntilReady(int fd, short events) {
    for (;;) {
        if (gStopSignal != 0) return false;
        pollfd wanted = {fd, events, 0};
        // The mask is swapped and the wait begun in one step, so a signal pending since the check
        // above ends the call with EINTR, and the loop then returns false.
        const int ready = ppoll(&wanted, 1, nullptr, &gWhileWaiting);
        if (ready > 0) return gStopSignal == 0;
        if (ready < 0 && errno != EINTR)
            throw std::runtime_error(std::string("waiting for audio: ") + std::strerror(errno));
    }
}

}  // namespace vambrix::tools
