#pragma once
// Replacing a file so that a failed or interrupted save never costs the old content, nor its
// owner, mode or extended attributes.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace lp {

// A file as the kernel knows it, whatever its names.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};

// What the caller agreed the save may replace.
struct ReplaceScope {
  enum class Kind {
    Any,    // whatever the name holds at save time, a file a rival made a moment ago included
    Asked,  // only the file the user was asked about (asked); a new page where it has gone
    New,    // nothing: a file made meanwhile is refused ("File exists")
  };
  Kind kind = Kind::Any;
  FileId asked;
};

// Has write() fill a new file with `size` bytes and puts it in place of path. A new file is open
// for reading too, so that write() may go back over what it wrote.
//
// A symbolic link is followed only as the kernel follows it for this user, so a link another
// user planted in a sticky folder is refused; a dangling link is refused too. The link itself is
// kept and the file it names is replaced. A file other than the one scope allows is refused
// before anything is written.
//
// An existing regular file is replaced by a temporary file from its own folder, created 0600
// and given the old file's owner, group, extended attributes (ACLs among them) and mode before
// it is renamed over it. Hard links to the old file are split, as with any rename. When the
// temporary file cannot be made, cannot take the old owner (an ordinary user saving over a
// group member's page) or an attribute, or cannot be renamed over a file mounted on its own, the
// file is written in place instead. A save in place waits for any other save in place of the
// same file (an exclusive flock) and is refused, the file untouched, when the new size is over
// the file size limit, or when the disk cannot hold it: the new size is reserved first, or,
// where the file system cannot reserve, compared with the free space. A device or pipe is
// written directly.
//
// Extended attributes the saving user cannot list (trusted.*, without CAP_SYS_ADMIN) cannot be
// copied and are not on the new file.
//
// Only an in-place write can still cost the old content: on a file system that rewrites every
// block elsewhere (copy-on-write), or fills up from elsewhere while it is written, a full disk
// can cut it part-way; so can a device error, SIGKILL, or a crash before the data reaches the
// disk.
//
// The new file is flushed to disk only when it replaces a non-empty one; a new page costs no
// flush. A folder that fails to flush after the rename is a failure (WriteError) although the
// page is in place.
//
// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGXFSZ during a save (when left at their default action)
// end the process by that signal once the renames and in-place writes under way are done; from
// the signal on, no save in any thread starts another, and every temporary file is removed.
//
// write() throws WriteError on failure. Throws FileCreateError naming path when the file cannot
// be made or replaced. On any failure the temporary file is removed and, but for the cases
// above, the old file stays.
void ReplaceFile(const std::string& path, std::uint64_t size,
                 const std::function<void(int fd)>& write, const ReplaceScope& scope = {});

// The same where the size is known late: size() is called, before write(), only when the file
// is written in place.
void ReplaceFile(const std::string& path, const std::function<std::uint64_t()>& size,
                 const std::function<void(int fd)>& write, const ReplaceScope& scope = {});

}  // namespace lp
