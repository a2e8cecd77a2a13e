// What a program that watches the folder (a file manager, an editor, a sync
// tool: inotify, as GIO's monitor uses it) is told of a save: whichever way
// the file is saved, the last thing it hears of the file's name is that the
// name is there, changed, never that it went away.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tests/run_cli.h"
#include "testsupport/temp_folder.h"

#ifndef OKIKAE_FAULT_SHIM
#error "OKIKAE_FAULT_SHIM must name the built fault shim"
#endif

namespace okikae::cli {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

struct Event {
  std::uint32_t mask;
  std::string name;
};

// Every event of the folder `path` from Watch() to Events().
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& path)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_.Get(), path.c_str(), IN_ALL_EVENTS);
  }
  std::vector<Event> Events() const {
    std::vector<Event> events;
    alignas(inotify_event) char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd_.Get(), buffer, sizeof buffer);
      if (got <= 0) return events;
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        events.push_back({e->mask, e->len ? std::string(e->name) : std::string()});
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

 private:
  UniqueFd fd_;
};

std::string Describe(const Event& e) {
  std::string what = e.name + ":";
  if (e.mask & IN_MOVED_FROM) what += " moved from";
  if (e.mask & IN_MOVED_TO) what += " moved to";
  if (e.mask & IN_DELETE) what += " deleted";
  if (e.mask & IN_CREATE) what += " created";
  if (e.mask & IN_MODIFY) what += " modified";
  if (e.mask & IN_CLOSE_WRITE) what += " closed";
  return what;
}

// What the watcher last heard of `name`.
std::string LastWordOn(const std::vector<Event>& events, const std::string& name) {
  std::string last = "nothing";
  for (const Event& e : events) {
    if (e.name == name && (e.mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_CREATE |
                                     IN_MODIFY | IN_CLOSE_WRITE))) {
      last = Describe(e);
    }
  }
  return last;
}

struct SaveWay {
  const char* name;
  std::vector<std::string> options;
  bool two_names;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> watched;  // names whose last word must say they are there
};

TEST(FolderWatcher, HearsLastThatTheSavedFileIsThere) {
  const std::vector<SaveWay> ways = {
      {"a swap", {}, false, {}, {"f.txt"}},
      {"a rename, where the file system cannot swap",
       {},
       false,
       WithFaultShim({{"OKIKAE_SHIM_ONLY", "renameat2"},
                      {"OKIKAE_SHIM_AT", "1"},
                      {"OKIKAE_SHIM_ERRNO", std::to_string(EINVAL)}}),
       {"f.txt"}},
      {"in place", {}, true, {}, {"f.txt"}},
      {"with a backup", {"-b"}, false, {}, {"f.txt", "f.txt.bak"}},
      {"with a backup over an earlier one", {"-b"}, false, {}, {"f.txt", "f.txt.bak"}},
  };
  for (const SaveWay& way : ways) {
    SCOPED_TRACE(way.name);
    const TempDir folder;
    const TempDir state;
    folder.Write("f.txt", "foo\n");
    if (way.two_names) fs::create_hard_link(folder / "f.txt", folder / "g.txt");
    if (std::string(way.name).find("earlier") != std::string::npos) {
      folder.Write("f.txt.bak", "older\n");
    }
    std::vector<std::string> args = way.options;
    for (const char* a : {"-s", "foo", "-r", "bar", "f.txt"}) args.emplace_back(a);
    auto env = way.env;
    env.emplace_back("XDG_STATE_HOME", state.Path());
    const FolderWatch watch(folder.Path());
    const Outcome outcome = RunCli({args, "", "C", folder.Path(), env});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    ASSERT_EQ(folder.Read("f.txt"), "bar\r\n");
    const std::vector<Event> events = watch.Events();
    for (const std::string& name : way.watched) {
      const std::string last = LastWordOn(events, name);
      EXPECT_TRUE(last.find("moved to") != std::string::npos ||
                  last.find("closed") != std::string::npos ||
                  last.find("modified") != std::string::npos)
          << name << " last heard: " << last;
    }
  }
}

}  // namespace
}  // namespace okikae::cli
