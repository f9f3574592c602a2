// Whether this build runs under a sanitizer (AddressSanitizer with
// UndefinedBehaviorSanitizer, or ThreadSanitizer), and the skip of the tests
// that cannot run there.
#pragma once

namespace vambrix::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SANITIZED_BUILD = true;
#else
inline constexpr bool SANITIZED_BUILD = false;
#endif

}  // namespace vambrix::testing

// A program built without the sanitizer (a host's plug-in scanner, a
// player, a filter) cannot load a plug-in that needs the sanitizer's
// runtime, nor can an instrumented host be told from a third-party plug-in
// that lacks it: such tests run in the plain build only.
#define SKIP_IN_SANITIZED_BUILD(what)                                                   \
    if (::vambrix::testing::SANITIZED_BUILD)                                              \
    GTEST_SKIP() << "a sanitizer build: " << what                                         \
                 << " is built without the sanitizer and cannot share a process with this build's " \
                    "instrumented code"

// The plug-ins of a sanitizer build need the sanitizer's runtime library:
// the check that they need only the C and C++ runtime runs in the plain build.
#define SKIP_DEPENDENCY_CHECK_IN_SANITIZED_BUILD()                                       \
    if (::vambrix::testing::SANITIZED_BUILD)                                              \
    GTEST_SKIP() << "a sanitizer build: its plug-ins need the sanitizer's runtime library"
