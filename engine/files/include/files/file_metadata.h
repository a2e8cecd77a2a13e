#pragma once
// Everything of a file but its bytes: owner, group, mode, POSIX ACL,
// extended attributes and inode flags, carried from one open file to a new
// one that is to stand in its place (a save) or beside it (a backup).
#include <sys/stat.h>
#include <sys/types.h>

namespace okikae {

enum class MetadataUse {
  // The new file becomes the file itself: everything is carried, set-user-ID
  // and set-group-ID bits and file capabilities (security.capability)
  // included.
  Replacement,
  // The new file is a copy to keep: no set-id bit and no file capability is
  // carried, so a backup never becomes a second privileged program.
  Backup,
};

struct MetadataOutcome {
  // Owner, group, mode, ACL, every extended attribute and the inode flags
  // (see CarryInodeFlags) are exactly the original's. When false, the new
  // file still exists as changed below; a save takes another way, a backup
  // stays with the narrowed mode (and without the flags it could not take).
  bool complete = false;
  // Nobody can read the new file who could not read the original: true when
  // complete, and also when the owner, the group or the ACL could not be
  // given and the mode was narrowed instead (see CarryMetadata). False only
  // when even the mode could not be set: the new file must not be kept.
  bool private_enough = false;
  // The errno of the first thing that could not be carried (0 if none).
  int first_error = 0;
};

// Gives the open file `to` the metadata of the open file `from` (neither
// opened with O_PATH), whose fstat is `from_st`.
//
// Order, for a reason each: the inode flags first, while `to` is still the
// runner's own (only its owner may flag a file); owner and group next (a
// change of owner clears set-id bits and file capabilities); then the
// extended attributes of every namespace the runner can list (user.*,
// security.*, trusted.* for root, and any other the file system lists; an
// attribute that cannot be set counts as carried when `to` already holds the
// same value, as a security label given by policy may); then the access
// ACL (system.posix_acl_access): the original's, or none at all, so an ACL
// that `to` inherited from its folder's default ACL is removed; the mode
// last, set explicitly, so neither the umask nor a default ACL decides it.
//
// Where the owner and group cannot be given (an ordinary user's copy of
// another user's file, a set-group-ID folder whose group the runner may not
// give away) or the ACL cannot be set, `to` gets no ACL and a narrowed mode:
// the original's owner bits (with read for the runner, who could read the
// original), and for group and others only what every class of the
// original, owner, group, others and each ACL entry, could do. A carried ACL
// is never paired with an owner or group it was not written for.
//
// Call once the content is complete: a write by an ordinary user clears
// set-id bits and any write removes a file capability. `to` need not be
// writable by the runner any more (an attribute refused for want of write
// permission is set again after making `to` the runner's own 0600).
//
// What `to` holds as it was made is whatever its folder gave it at that
// moment (a default ACL, its group, inode flags), which may have changed
// since any earlier look at the folder. With `look`, the caller's fstat of
// `to` taken once its content was written, what `to` already holds as wanted is not set
// again: the chown where its owner and group are the original's, the chmod
// where its mode is the one wanted, the removal of an ACL where one read of
// `to`'s access ACL finds none. Without it, everything is set.
//
// A backup takes the same inode flags as a save: it holds the same content,
// and what its owner asked of that content (kept out of dumps, erased
// securely, stored compressed) holds for the copy as well.
//
// Costs, for a file with no extended attributes and no inode flags: a
// FS_IOC_GETFLAGS on each file and a listing of `from`'s attributes; then,
// with `look` of a new file that came out as the original, one read of
// `to`'s access ACL; without `look`, a chown, the removal of an inherited
// ACL and a chmod.
struct NewFileLook {
  struct stat st;  // `to`'s fstat, once its content was written
  // Whether `st` shows `to`'s own owner and group: not where they may be
  // ids an idmapped mount cannot map, which show as the kernel's overflow
  // ids whatever they are, so that two of them look alike.
  bool ids_as_they_are = false;
};
MetadataOutcome CarryMetadata(int from, const struct stat& from_st, int to, MetadataUse use,
                              const NewFileLook* look = nullptr);

}  // namespace okikae
