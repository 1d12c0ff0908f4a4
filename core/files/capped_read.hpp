// Reading a regular file without trusting what the path names: the file is opened with
// O_NONBLOCK, checked on the open descriptor to be a regular file, and read to at most the limit
// plus one byte. A FIFO, a device (a link to /dev/zero) or a file that keeps growing can neither
// hang the reader nor exhaust its memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::core::files {

struct CappedRead {
  enum class Status {
    Ok,          // `bytes` holds the whole file, at most the limit
    NotRegular,  // the path is not a regular file (folder, FIFO, device, socket)
    TooLarge,    // more than the limit bytes were there
    Failed,      // opening or reading failed; `error` is the errno
  };
  Status status = Status::Failed;
  std::string bytes;
  int error = 0;
};

enum class Links { Follow, Refuse };

// Reads `path` as described above. With Links::Refuse a link is not opened: the read fails with
// ELOOP.
CappedRead read_regular_file_capped(const std::filesystem::path& path, size_t limit,
                                    Links links = Links::Follow);

// While one lives on a thread, the reads above made on that thread refuse a regular file whose
// open descriptor shows other than exactly one link (error EMLINK): a path checked for that
// before may have been given a second link by the time it is opened. Scopes nest.
class SingleLinkReads {
 public:
  SingleLinkReads();
  ~SingleLinkReads();
  SingleLinkReads(const SingleLinkReads&) = delete;
  SingleLinkReads& operator=(const SingleLinkReads&) = delete;
};

// The bytes of the regular file at `path` (following links), at most `limit`; `relative` names it
// in errors. A folder, or a file whose size is already over the limit, is refused before it is
// opened. Throws FilesError: NotAFile (not a regular file), FileTooLarge, FileSystem, InvalidPath
// (a file of several links under SingleLinkReads).
std::string read_file_bytes_capped(const std::filesystem::path& path, std::string_view relative,
                                   size_t limit);

}  // namespace vesk::core::files
