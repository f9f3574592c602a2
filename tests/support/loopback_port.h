// A TCP port on the loopback address that nothing listens on now, for a
// server a test or a benchmark starts (Icecast, the console). Linux only.
#pragma once

namespace vambrix::testing {

int freeLoopbackPort();

}  // namespace vambrix::testing
