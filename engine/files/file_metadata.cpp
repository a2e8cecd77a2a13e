#include "files/file_metadata.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "files/inode_flags.h"

namespace okikae {

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";
constexpr char kCapability[] = "security.capability";

// A file system without extended attributes has none to carry, and holds
// no ACL that could have been inherited.
bool NoAttributesHere(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Calls `get(buffer, size)` (a listxattr or getxattr) into a string that
// grows until the answer fits; the attribute may change size meanwhile.
template <typename Get>
bool ReadSized(std::string& out, Get get) {
  out.resize(256);
  for (;;) {
    const ssize_t got = get(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
    const ssize_t needed = get(nullptr, 0);
    if (needed < 0) return false;
    out.resize(static_cast<std::size_t>(needed) + 1);
  }
}

bool ListAttributes(int fd, std::string& names) {
  return ReadSized(names, [fd](char* buffer, std::size_t size) {
    return ::flistxattr(fd, buffer, size);
  });
}

bool ReadAttribute(int fd, const char* name, std::string& value) {
  return ReadSized(value, [fd, name](char* buffer, std::size_t size) {
    return ::fgetxattr(fd, name, buffer, size);
  });
}

// The rights that every entry of a POSIX ACL in its extended-attribute form
// grants (a little-endian version 2 header, then 8-byte entries of tag,
// permissions and id); none for a form not understood.
mode_t AclFloor(std::string_view acl) {
  constexpr std::size_t kHeader = 4;
  constexpr std::size_t kEntry = 8;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(acl[at]); };
  if (acl.size() < kHeader || (acl.size() - kHeader) % kEntry != 0) return 0;
  if (byte(0) != 2 || byte(1) != 0 || byte(2) != 0 || byte(3) != 0) return 0;
  mode_t floor = 07;
  for (std::size_t at = kHeader; at < acl.size(); at += kEntry) {
    floor &= static_cast<mode_t>(byte(at + 2) | (byte(at + 3) << 8)) & 07;
  }
  return floor;
}

// The mode for a copy whose owner, group or ACL is not the original's:
// group and others get only what every class of the original could do.
mode_t NarrowedMode(mode_t mode, const std::string* acl, bool owner_given) {
  mode_t floor = (mode >> 6) & (mode >> 3) & mode & 07;
  if (acl != nullptr) floor &= AclFloor(*acl);
  mode_t owner = mode & 0700;
  if (!owner_given) owner |= S_IRUSR;  // the runner, who read the original
  return owner | (floor << 3) | floor;
}

// One pass over the work, keeping what happened.
class Carrier {
 public:
  Carrier(int from, const struct stat& from_st, int to, MetadataUse use, const NewFileLook* look)
      : from_(from), st_(from_st), to_(to), use_(use), look_(look) {}

  MetadataOutcome Run() {
    // While `to` is still the runner's own, whom the file system lets set them.
    if (const int error = CarryInodeFlags(from_, to_); error != 0) Lost(error);
    const bool owner_given = GiveOwner();
    const AclState acl = CarryAttributes();
    // An ACL speaks of the owner and the group: it goes only with them.
    bool acl_right = false;
    if (acl.present) {
      acl_right = owner_given && acl.read && SetAcl(acl.value);
      if (!acl_right) DropInheritedAcl();
    } else {
      acl_right = DropInheritedAcl();
    }
    const bool exact = owner_given && acl_right;
    const mode_t wanted =
        exact ? st_.st_mode & ExactBits()
              : NarrowedMode(st_.st_mode, acl.present ? &acl.value : nullptr, owner_given);
    const bool mode_set = SetMode(wanted);
    return MetadataOutcome{exact && mode_set && first_error_ == 0, mode_set, first_error_};
  }

 private:
  // The original's access ACL. One that is there but cannot be read (or
  // attributes that cannot be listed at all) leaves `value` empty, which
  // narrows the mode most.
  struct AclState {
    bool present = false;
    bool read = false;
    std::string value;
  };

  // Every listed attribute but the ACLs goes over; the access ACL is read.
  AclState CarryAttributes() {
    AclState acl;
    std::string names;
    if (!ListAttributes(from_, names)) {
      if (NoAttributesHere(errno)) return acl;
      Lost(errno);
      acl.present = true;
      return acl;
    }
    for (std::size_t at = 0; at < names.size();) {
      const char* name = names.c_str() + at;
      at += std::strlen(name) + 1;
      if (std::strcmp(name, kAccessAcl) == 0) {
        acl.present = true;
      } else if (std::strcmp(name, kDefaultAcl) != 0) {
        CarryAttribute(name);
      }
    }
    if (acl.present) {
      acl.read = ReadAttribute(from_, kAccessAcl, acl.value);
      if (!acl.read) {
        acl.value.clear();
        if (errno == ENODATA) acl.present = false;  // removed since the listing
        else Lost(errno);
      }
    }
    return acl;
  }

  mode_t ExactBits() const { return use_ == MetadataUse::Replacement ? 07777 : 0777; }

  void Lost(int error) {
    if (first_error_ == 0) first_error_ = error != 0 ? error : EIO;
  }

  bool GiveOwner() {
    if (look_ && look_->ids_as_they_are && look_->st.st_uid == st_.st_uid &&
        look_->st.st_gid == st_.st_gid) {
      return true;
    }
    if (::fchown(to_, st_.st_uid, st_.st_gid) == 0) return true;
    Lost(errno);
    return false;
  }

  void CarryAttribute(const char* name) {
    if (use_ == MetadataUse::Backup && std::strcmp(name, kCapability) == 0) return;
    std::string value;
    if (!ReadAttribute(from_, name, value)) {
      if (errno != ENODATA) Lost(errno);  // ENODATA: removed since the listing
      return;
    }
    if (!SetAttribute(name, value)) Lost(errno);
  }

  // Set, or already there with that value.
  bool SetAttribute(const char* name, const std::string& value) {
    if (::fsetxattr(to_, name, value.data(), value.size(), 0) == 0) return true;
    const int error = errno;
    if (error == EACCES && MakeOwnWritable()) {
      if (::fsetxattr(to_, name, value.data(), value.size(), 0) == 0) return true;
    }
    std::string present;
    if (ReadAttribute(to_, name, present) && present == value) return true;
    errno = error;
    return false;
  }

  // User attributes need write permission, which a new file made with a
  // read-only mode, or given away to its owner, lacks.
  bool MakeOwnWritable() {
    if (made_writable_) return false;
    made_writable_ = true;
    return ::fchmod(to_, S_IRUSR | S_IWUSR) == 0;
  }

  bool SetAcl(const std::string& acl) {
    acl_changed_ = true;  // it sets the mode's group bits to its mask
    if (SetAttribute(kAccessAcl, acl)) return true;
    Lost(errno);
    return false;
  }

  // Whether `to` may hold an access ACL: looked at on `to` itself, as it
  // came out of its folder, wherever the caller looked at it.
  bool MayHoldAcl() const {
    if (!look_) return true;
    if (::fgetxattr(to_, kAccessAcl, nullptr, 0) >= 0) return true;
    return errno != ENODATA && !NoAttributesHere(errno);
  }

  bool DropInheritedAcl() {
    if (!MayHoldAcl()) return true;
    if (::fremovexattr(to_, kAccessAcl) == 0) {
      acl_changed_ = true;
      return true;
    }
    if (errno == ENODATA || NoAttributesHere(errno)) return true;
    Lost(errno);
    return false;
  }

  // The mode `to` was seen with holds unless an ACL or a chmod changed it
  // since; a set-id bit is always set again, after the chown that clears it.
  bool SetMode(mode_t wanted) {
    const bool unchanged = look_ && (look_->st.st_mode & 07777) == wanted &&
                           (wanted & 07000) == 0 && !acl_changed_ && !made_writable_;
    if (unchanged) return true;
    if (::fchmod(to_, wanted) != 0) {
      Lost(errno);
      return false;
    }
    // An ordinary user's chmod drops a set-group-ID bit for a group it is
    // not in, without saying so.
    struct stat now;
    if ((wanted & 07000) != 0 && (::fstat(to_, &now) != 0 || (now.st_mode & 07777) != wanted)) {
      Lost(EPERM);
    }
    return true;
  }

  int from_;
  const struct stat& st_;
  int to_;
  MetadataUse use_;
  const NewFileLook* look_;
  int first_error_ = 0;
  bool made_writable_ = false;
  bool acl_changed_ = false;
};

}  // namespace

MetadataOutcome CarryMetadata(int from, const struct stat& from_st, int to, MetadataUse use,
                              const NewFileLook* look) {
  return Carrier(from, from_st, to, use, look).Run();
}

}  // namespace okikae
