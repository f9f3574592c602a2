// Which instance writes the status page: every instance of the plug-in in
// a process refreshes its own settings, but only the oldest one alive
// writes the page, so the page always shows one engine.
#pragma once

namespace vambrix::lv2 {

// Instantiation thread: an instance enters when it is made and leaves
// before it is destroyed. Enters and leaves take a short lock.
void enterPageWriters(const void* instance);
void leavePageWriters(const void* instance);

// Any thread, never blocks.
bool writesStatusPage(const void* instance);

}  // namespace vambrix::lv2
