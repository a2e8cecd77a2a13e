#pragma once
// Everything of a file but its bytes, as the tests of what a run keeps of a
// file compare it before and after: owner, group, mode and every extended
// attribute (the ACL among them).
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "testsupport/temp_folder.h"

namespace okikae::test_support {

struct Metadata {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  std::map<std::string, std::string> attributes;  // the ACL among them
  bool operator==(const Metadata&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Metadata& m) {
  os << "uid " << m.uid << " gid " << m.gid << " mode " << std::oct << m.mode << std::dec;
  for (const auto& [name, value] : m.attributes) os << " " << name << "(" << value.size() << ")";
  return os;
}

inline std::string Describe(const Metadata& m) {
  std::ostringstream out;
  out << m;
  return out.str();
}

inline Metadata MetadataOf(const std::string& path) {
  const struct stat st = StatOf(path);
  Metadata m{st.st_uid, st.st_gid, st.st_mode & 07777, {}};
  std::string names(4096, '\0');
  const ssize_t listed = ::llistxattr(path.c_str(), names.data(), names.size());
  for (ssize_t at = 0; at < listed;) {
    const std::string name(names.c_str() + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    std::string value(4096, '\0');
    const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    m.attributes[name] = value;
  }
  return m;
}

}  // namespace okikae::test_support
