// An output file written under a temporary name in its own folder and
// renamed to its final name only when complete; removed if never completed.
// A final name that is a link is written through: the temporary goes
// beside the link's target and replaces the target. Anything but a new or
// a regular file (a pipe, a device, a folder) is refused. A signal that
// stops the program removes the temporary file, and one that a killed run
// left behind is removed by the next run for the same output.
#pragma once

#include <string>

#include "audio_io/file_info.h"

namespace vambrix::tools {

// Outputs that can be staged at once, each removed if a signal stops the
// program.
inline constexpr int MAX_PENDING_OUTPUTS = 256;

class StagedOutput {
public:
    // Creates the temporary file; fails with a line naming finalPath.
    // STANDARD_STREAM (standard output) is staged in the temporary folder
    // and copied out whole once complete.
    explicit StagedOutput(const std::string& finalPath);
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // The open, empty temporary file; whoever takes it closes it.
    int takeDescriptor();

    // The temporary file, complete once its writer has closed it.
    const std::string& temporaryPath() const { return temporaryPath_; }
    // What a failed write is blamed on: the final path, or for standard
    // output the temporary folder its file is staged in.
    const std::string& writtenName() const { return writtenName_; }

    // Renames the finished file to its final name (or copies it to
    // standard output and removes it).
    void commit();

private:
    std::string finalPath_;
    std::string writtenPath_;  // finalPath_, or the target of its link
    std::string temporaryPath_;
    std::string writtenName_;
    int fd_ = -1;
    bool committed_ = false;
    bool toStandardOutput_;
    int pendingSlot_ = -1;
};

}  // namespace vambrix::tools
