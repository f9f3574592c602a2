/*
 * Names a report after its output file and writes its text through a StagedOutput, which is
 * committed only after the whole text is written and the descriptor closed.
 */
#include "report/report_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "audio_io/output_file.h"
#include "base/tool_error.h"

namespace vambrix::report {

std::string reportPathFor(const std::string& output) {
    std::filesystem::path path(output);
    path.replace_extension(".report.html");
    return path.string();
}

void writeReportFile(const std::string& path, const std::string& text) {
    tools::StagedOutput staged(path);
    const int fd = staged.takeDescriptor();
    size_t written = 0;
    while (written < text.size()) {
        // A write may take only part of the text, so the next one goes on from `written`.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Read before close, which may change errno.
            const std::string reason = std::strerror(errno);
            ::close(fd);
            throw tools::ToolError(path, "cannot be written (" + reason + ")");
        }
        written += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on close, so commit has to wait for it.
    if (::close(fd) != 0)
        throw tools::ToolError(path,
                               std::string("cannot be written (") + std::strerror(errno) + ")");
    staged.commit();
}

}  // namespace vambrix::report
