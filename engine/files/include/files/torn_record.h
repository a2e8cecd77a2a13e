#pragma once
// What a save in place writes beside the copy of a file's old content
// (files/recovery_copy.h), so that a later run or an undo can tell whether a
// file is still the very one the save was cut off in, as the cut left it.
// Inode numbers are handed out again once a file is gone, so the file is
// known by what a reused number does not bring along: the inode's
// generation (where the file system tells it), its birth time (where statx
// gives it), its owner and its group. Its bytes are known by what a write
// cut off in the middle can have left: the new content up to some point and
// the old one after it, at the length the save gave the file. The new
// content is known by a hash of each of its 4 KiB pages; the in-place write
// goes out in whole mebibytes (aligned_sink.h), so a kill cuts it between
// two pages. The hash tells a file changed since the cut from one the cut
// left; it is no seal against the file's owner, who may write anything into
// their own file anyway: what keeps the copy off other files is the origin.
//
// The file beside a copy (its name and ".path") holds the file's full path
// on its first line, for a person, then this record:
//   okikae-torn 1
//   origin DEV INO GENERATION BIRTH-S BIRTH-NS UID GID   ("-" where not told)
//   sizes OLD NEW
//   pages COUNT
//   and COUNT lines of one hash each, in hex
// Earlier versions wrote the path alone: such a copy has no record.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_sink.h"

namespace okikae {

// What a file is, beyond the inode number that is reused once it is gone.
struct FileOrigin {
  dev_t dev = 0;
  ino_t ino = 0;
  std::optional<std::uint32_t> generation;
  std::optional<std::int64_t> birth_seconds;
  std::uint32_t birth_nanoseconds = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The origin of the open file `fd`, whose fstat is `st`.
FileOrigin OriginOf(int fd, const struct stat& st);
// Whether `now` is the file `recorded` was taken of: a generation or birth
// time recorded must be told again, and the same.
bool SameOrigin(const FileOrigin& recorded, const FileOrigin& now);

inline constexpr std::size_t kHashedPage = 4096;

struct TornRecord {
  FileOrigin origin;
  off_t old_size = 0;
  off_t new_size = 0;
  std::vector<std::uint64_t> pages;  // the new content's, kHashedPage each
};

std::string TornRecordText(const TornRecord& record);
// The record after the path in `text` (a whole file beside a copy); none in
// one an earlier version wrote, or one that does not read.
std::optional<TornRecord> ReadTornRecord(std::string_view text);

// Counts what it is handed and hashes it a page at a time: the new content
// known without being kept.
class PageHasher final : public TextSink {
 public:
  void Append(TextView bytes) override;
  std::uint64_t Bytes() const noexcept { return bytes_; }
  // The hashes, the last page's (however short) included.
  std::vector<std::uint64_t> Pages() const;

 private:
  std::vector<std::uint64_t> pages_;
  std::string page_;
  std::uint64_t bytes_ = 0;
};

// The hash of one page of bytes.
std::uint64_t PageHash(const char* bytes, std::size_t size);

}  // namespace okikae
