// Extended attributes carried over from the file replaced: listed, read and set one by one through fixed
// buffers (the kernel's limits on a list and on a value), so that keeping them allocates nothing.
#include "output/attributes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/types.h>
#include <sys/xattr.h>

namespace extraction {
namespace {

constexpr std::size_t kMost = 65536; // XATTR_LIST_MAX and XATTR_SIZE_MAX

constexpr std::string_view kAcl = "system.posix_acl_access";

// What the file system says when it keeps no extended attributes at all.
bool none_kept(int err) { return err == ENOTSUP || err == ENOSYS; }

// Attributes that only a privileged user may set (a label, a capability, the trusted namespace): kept
// where the user may set them, as the owner is, and left to the new file's own otherwise.
bool privileged(std::string_view name) {
    return name.starts_with("security.") || name.starts_with("trusted.");
}

ssize_t list_of(int fd, const char* path, char* out, std::size_t size) {
    return fd >= 0 ? ::flistxattr(fd, out, size) : ::llistxattr(path, out, size);
}

ssize_t value_of(int fd, const char* path, const char* name, char* out, std::size_t size) {
    return fd >= 0 ? ::fgetxattr(fd, name, out, size) : ::lgetxattr(path, name, out, size);
}

bool fail(AttributeName& failed, std::string_view name, int err) {
    const std::size_t n = std::min(name.size(), failed.size() - 1);
    std::memcpy(failed.data(), name.data(), n);
    failed[n] = '\0';
    errno = err;
    return false;
}

// Whether `list` (names, each ended by a zero byte) holds `name`.
bool listed(std::string_view list, std::string_view name) {
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        if (list.substr(at, end - at) == name) return true;
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return false;
}

} // namespace

bool keep_attributes(int from_fd, const char* from_path, int to, AttributeName& failed) {
    static char names[kMost];
    static char value[kMost];
    failed[0] = '\0';
    const ssize_t length = list_of(from_fd, from_path, names, sizeof names);
    if (length < 0 && !none_kept(errno)) return fail(failed, "", errno);
    const std::string_view list(names, length > 0 ? static_cast<std::size_t>(length) : 0);
    for (std::size_t at = 0; at < list.size();) {
        const char* name = list.data() + at;
        at += std::strlen(name) + 1;
        const ssize_t n = value_of(from_fd, from_path, name, value, sizeof value);
        if (n < 0 && errno == ENODATA) continue; // gone meanwhile
        if (n < 0 && privileged(name)) continue; // not the user's to read
        if (n < 0) return fail(failed, name, errno);
        if (::fsetxattr(to, name, value, static_cast<std::size_t>(n), 0) == 0) continue;
        const int err = errno;
        if (privileged(name) && (err == EPERM || err == EACCES || none_kept(err))) continue;
        return fail(failed, name, err);
    }
    // An ACL that the new file took from its directory, where the old file had none.
    if (!listed(list, kAcl) && ::fremovexattr(to, kAcl.data()) != 0 && errno != ENODATA && !none_kept(errno))
        return fail(failed, kAcl, errno);
    return true;
}

} // namespace extraction
