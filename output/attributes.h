// The old file's extended attributes on the new one that replaces it by a rename: its POSIX ACL
// (system.posix_acl_access), its user.* attributes, and its security.* and trusted.* ones where the user
// may set them, as a copy that keeps everything does. A new file that took an ACL from its directory's
// default, where the old one had none, loses it: the file keeps the access it had.
#pragma once

#include <array>

namespace extraction {

using AttributeName = std::array<char, 256>; // XATTR_NAME_MAX and its NUL

// Puts the attributes of the old file onto the file open as `to`. The old file is `from_fd` where it
// could be opened (-1 else), read by `from_path` otherwise (not followed through a link). False with errno
// set when one cannot be kept (the file system refuses it, or the old file's cannot be read), its name in
// `failed` (empty when none could be read at all).
bool keep_attributes(int from_fd, const char* from_path, int to, AttributeName& failed);

} // namespace extraction
