#pragma once
// Replacing a file so that a failed or interrupted save never costs the old content, nor its
// owner, mode or extended attributes.
#include <cstdint>
#include <functional>
#include <string>

namespace lp {

// Has write() fill a new file with `size` bytes and puts it in place of path. A new file is open
// for reading too, so that write() may go back over what it wrote.
//
// A symbolic link is followed only as the kernel follows it for this user, so a link another
// user planted in a sticky folder is refused; a dangling link is refused too. The link itself is
// kept and the file it names is replaced.
//
// An existing regular file is replaced by a temporary file from its own folder, created 0600
// and given the old file's owner, group, extended attributes (ACLs among them) and mode before
// it is renamed over it. Hard links to the old file are split, as with any rename. When the
// temporary file cannot be made, cannot take the old owner (an ordinary user saving over a
// group member's page) or an attribute, or cannot be renamed over a file mounted on its own, the
// file is written in place instead: the new size is reserved first, so that a full disk is found
// before any old byte is overwritten. A device or pipe is written directly.
//
// Only an in-place write can still cost the old content: on a file system that cannot reserve
// space or rewrites every block elsewhere (copy-on-write), a full disk can cut it part-way; so
// can a device error, SIGKILL, or a crash before the data reaches the disk. A killed save leaves
// its temporary file.
//
// The new file is flushed to disk only when it replaces a non-empty one; a new page costs no
// flush. SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGXFSZ during a save (when left at their default
// action) remove the temporary file and end the process by that signal, after an in-place write
// has finished.
//
// write() throws WriteError on failure. Throws FileCreateError naming path when the file cannot
// be made or replaced. On any failure the temporary file is removed and, but for the cases
// above, the old file stays.
void ReplaceFile(const std::string& path, std::uint64_t size,
                 const std::function<void(int fd)>& write);

// The same where the size is known late: size() is called, before write(), only when the file
// is written in place.
void ReplaceFile(const std::string& path, const std::function<std::uint64_t()>& size,
                 const std::function<void(int fd)>& write);

// Removes the temporary files of saves under way. Safe to call from a signal handler, for a
// program that handles SIGINT, SIGTERM or SIGHUP itself.
void RemoveSaveTemporaries() noexcept;

}  // namespace lp
