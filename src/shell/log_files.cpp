/*
 * Formats log lines as epoch seconds, version and message, and appends them to a file in the
 * application's log folder. log_line supplies the folder and the current time. append_log_line
 * creates the folder, removes the file once it has passed LOG_MAX_BYTES, then appends with a
 * single write, ignoring every failure.
 */
#include "shell/log_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "pages/identity.hpp"

std::string format_log_line(std::chrono::system_clock::time_point now, std::string_view version,
                            std::string_view message) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (seconds < 0) seconds = 0;
  std::string line = std::to_string(seconds);
  line += " v";
  line += version;
  line += ' ';
  line += message;
  line += '\n';
  return line;
}

void append_log_line(const std::filesystem::path& folder, std::string_view file, std::string_view line) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  auto path = folder / file;
  auto size = std::filesystem::file_size(path, ignored);
  // The size is checked before appending, so a file can exceed the limit by one line before it is
  // next removed. A failed size query leaves the file in place.
  if (!ignored && size > LOG_MAX_BYTES) std::filesystem::remove(path, ignored);

  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // One write per line, so lines from several threads never interleave.
  [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

void log_line(platform::App& app, std::string_view file, std::string_view message) {
  auto folder = app.folder(platform::Folder::Log);
  if (!folder) return;
  append_log_line(*folder, file, format_log_line(std::chrono::system_clock::now(), VERSION, message));
}
