// SIGTERM, SIGINT and SIGHUP as a request to stop. The signals are held back
// except while the program waits for its input or its output, so a wait
// ends as soon as one comes, and no signal can slip in between a check and
// the wait.
#pragma once

namespace vambrix::tools {

// Installs the handlers, holds the two signals back, and ignores SIGPIPE so
// that a closed output shows as the error EPIPE of the write.
void catchStopSignals();

// The signal caught, or 0.
int stopSignal();

// Waits until `fd` is ready for `events` (poll's POLLIN or POLLOUT, an
// error or a hang-up counting as ready). Returns false, at once, once a
// stop signal has come.
bool waitUntilReady(int fd, short events);

}  // namespace vambrix::tools
