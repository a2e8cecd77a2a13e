// A measured try of renaming the new file over the name, as `sed -i` does,
// instead of swapping it with the old file: what a watching editor hears of
// each way, what becomes of another program's save that lands between the
// look at the name and the rename, and what each way costs. The old file is
// kept in a folder beside FOLDER on the same file system, as a run's journal
// keeps it (docs/saving.md, "Why a swap rather than a rename over the name").
//
//   rename_over_try heard WAY FOLDER    what GIO's monitors hear of one save
//   rename_over_try race FOLDER         another program's save in the instant
//   rename_over_try cost WAY COUNT FOLDER   microseconds a file
//
// WAY: swap, swap-hidden-first, swap-then-cut, swap-then-times, link-then-rename,
// link-beside-then-rename, sed (heard only), fallback (cost only). FOLDER is
// made and removed again, and must not exist.
#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kHidden = ".a.txt.okikae-new";

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: rename_over_try heard WAY FOLDER | race FOLDER | cost WAY COUNT FOLDER\n");
  std::exit(2);
}

void Check(bool done, const char* what) {
  if (done) return;
  std::perror(what);
  std::exit(1);
}

void Write(int folder, const std::string& name, const std::string& text) {
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()),
        "write");
  ::close(fd);
}

double Now() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The instants between the look at the name and the end of the rename over it.
struct Window {
  void Add(double seconds) {
    total += seconds;
    longest = std::max(longest, seconds);
    ++count;
  }
  double total = 0, longest = 0;
  int count = 0;
} window;

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The folder and the keep folder beside it, made for one try and removed after it.
struct Scene {
  explicit Scene(const std::string& path) : path(path), keep_path(path + ".keep") {
    Check(::mkdir(path.c_str(), 0755) == 0 && ::mkdir(keep_path.c_str(), 0700) == 0, "mkdir");
    folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    keep = ::open(keep_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene() {
    ::close(folder);
    ::close(keep);
    fs::remove_all(path);
    fs::remove_all(keep_path);
  }
  std::string path, keep_path;
  int folder = -1, keep = -1;
};

// The new content under its hidden name, made without a name first as a save makes it.
void MakeNewFile(int folder, const std::string& text) {
  const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  Check(fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()),
        "new file");
  Check(::linkat(AT_FDCWD, ProcPath(fd).c_str(), folder, kHidden.c_str(), AT_SYMLINK_FOLLOW) == 0,
        "link the new file");
  ::close(fd);
}

// Puts the new file (at its hidden name) in place of `name`, the old file
// (held as `old`) kept as `kept` in the keep folder. False for an unknown way.
bool PutInPlace(const std::string& way, const Scene& s, const std::string& name, int old,
                const std::string& kept) {
  const int d = s.folder;
  struct stat st;
  if (way.starts_with("swap")) {
    const bool hidden_first = way == "swap-hidden-first";
    Check(::renameat2(d, hidden_first ? kHidden.c_str() : name.c_str(), d,
                      hidden_first ? name.c_str() : kHidden.c_str(), RENAME_EXCHANGE) == 0,
          "swap");
    Check(::fstatat(d, kHidden.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0, "look at the old file");
    if (way == "swap-then-cut") {
      const int fd = ::openat(d, name.c_str(), O_WRONLY | O_CLOEXEC);
      Check(fd >= 0 && ::fstat(fd, &st) == 0 && ::ftruncate(fd, st.st_size) == 0, "cut");
      ::close(fd);
    }
    if (way == "swap-then-times") Check(::utimensat(d, name.c_str(), nullptr, 0) == 0, "times");
    Check(::renameat(d, kHidden.c_str(), s.keep, kept.c_str()) == 0, "keep");
    return true;
  }
  if (way == "link-then-rename" || way == "link-beside-then-rename") {
    const bool beside = way == "link-beside-then-rename";
    const int to = beside ? d : s.keep;
    const std::string as = beside ? ".a.txt.okikae-old" : kept;
    Check(::linkat(AT_FDCWD, ProcPath(old).c_str(), to, as.c_str(), AT_SYMLINK_FOLLOW) == 0, "link");
    const double look = Now();
    Check(::fstatat(d, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0, "look at the name");
    Check(::renameat(d, kHidden.c_str(), d, name.c_str()) == 0, "rename over");
    window.Add(Now() - look);
    Check(::fstat(old, &st) == 0, "count the links");
    if (beside) Check(::renameat(d, as.c_str(), s.keep, kept.c_str()) == 0, "keep");
    return true;
  }
  return false;
}

// ---- heard -------------------------------------------------------------------

const char* EventName(GFileMonitorEvent e) {
  switch (e) {
    case G_FILE_MONITOR_EVENT_CHANGED: return "changed";
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT: return "changes done";
    case G_FILE_MONITOR_EVENT_DELETED: return "deleted";
    case G_FILE_MONITOR_EVENT_CREATED: return "created";
    case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED: return "attributes changed";
    case G_FILE_MONITOR_EVENT_RENAMED: return "renamed to";
    case G_FILE_MONITOR_EVENT_MOVED_IN: return "moved in";
    case G_FILE_MONITOR_EVENT_MOVED_OUT: return "moved out";
    default: return "other";
  }
}

void Heard(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer who) {
  gchar* name = g_file_get_basename(file);
  gchar* other_name = other ? g_file_get_basename(other) : nullptr;
  std::printf("  %s: %s %s %s\n", static_cast<const char*>(who), name, EventName(event),
              other_name ? other_name : "");
  g_free(name);
  g_free(other_name);
}

void RunMainLoop(guint milliseconds) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(milliseconds, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return FALSE; }, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

int HeardOf(const std::string& way, const std::string& path) {
  const Scene s(path);
  Write(s.folder, "a.txt", "old\n");
  GFile* file = g_file_new_for_path((path + "/a.txt").c_str());
  GFile* folder = g_file_new_for_path(path.c_str());
  // As an editor watches its file, and a file manager its folder.
  GFileMonitor* of_file = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  GFileMonitor* of_folder =
      g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_signal_connect(of_file, "changed", G_CALLBACK(Heard), const_cast<char*>("file  "));
  g_signal_connect(of_folder, "changed", G_CALLBACK(Heard), const_cast<char*>("folder"));
  RunMainLoop(200);
  std::printf("%s:\n", way.c_str());
  if (way == "sed") {
    Check(std::system(("sed -i s/old/new/ '" + path + "/a.txt'").c_str()) == 0, "sed");
  } else {
    const int old = ::openat(s.folder, "a.txt", O_RDONLY | O_CLOEXEC);
    MakeNewFile(s.folder, "new\n");
    if (!PutInPlace(way, s, "a.txt", old, "old-1")) Usage();
    ::close(old);
  }
  RunMainLoop(400);
  g_object_unref(of_file);
  g_object_unref(of_folder);
  g_object_unref(file);
  g_object_unref(folder);
  return 0;
}

// ---- race --------------------------------------------------------------------

// Another program saves a.txt by a rename over it, as an editor or `sed -i` does.
void OtherProgramSaves(int folder) {
  Write(folder, "editor.tmp", "the other program's save\n");
  Check(::renameat(folder, "editor.tmp", folder, "a.txt") == 0, "the other save");
}

// Where the other program's save is now: the name, or nowhere.
std::string WhereTheOtherSaveIs(const Scene& s) {
  char buffer[64] = {};
  const int fd = ::openat(s.folder, "a.txt", O_RDONLY | O_CLOEXEC);
  Check(fd >= 0 && ::read(fd, buffer, sizeof buffer - 1) >= 0, "read");
  ::close(fd);
  return std::strstr(buffer, "other") ? "a.txt holds it" : "gone: a.txt holds okikae's new file";
}

int Race(const std::string& path) {
  {
    const Scene s(path);
    Write(s.folder, "a.txt", "old\n");
    const int old = ::openat(s.folder, "a.txt", O_RDONLY | O_CLOEXEC);  // the load
    struct stat loaded, st;
    Check(::fstat(old, &loaded) == 0, "load");
    MakeNewFile(s.folder, "okikae's new\n");
    Check(::linkat(AT_FDCWD, ProcPath(old).c_str(), s.keep, "old-1", AT_SYMLINK_FOLLOW) == 0, "link");
    Check(::fstatat(s.folder, "a.txt", &st, AT_SYMLINK_NOFOLLOW) == 0, "look");
    const bool holds = st.st_ino == loaded.st_ino;
    Check(::fstat(old, &st) == 0, "count");
    const nlink_t before = st.st_nlink;
    OtherProgramSaves(s.folder);
    Check(::renameat(s.folder, kHidden.c_str(), s.folder, "a.txt") == 0, "rename over");
    Check(::fstat(old, &st) == 0, "count");
    std::printf("link, look, rename over: the name held the loaded file: %s; links %lu -> %lu, "
                "so the count says the loaded file was replaced: %s; the other save: %s\n",
                holds ? "yes" : "no", static_cast<unsigned long>(before),
                static_cast<unsigned long>(st.st_nlink), st.st_nlink + 1 == before ? "yes" : "no",
                WhereTheOtherSaveIs(s).c_str());
    ::close(old);
  }
  const Scene s(path);
  Write(s.folder, "a.txt", "old\n");
  const int old = ::openat(s.folder, "a.txt", O_RDONLY | O_CLOEXEC);
  struct stat loaded, out;
  Check(::fstat(old, &loaded) == 0, "load");
  MakeNewFile(s.folder, "okikae's new\n");
  OtherProgramSaves(s.folder);
  Check(::renameat2(s.folder, "a.txt", s.folder, kHidden.c_str(), RENAME_EXCHANGE) == 0, "swap");
  Check(::fstatat(s.folder, kHidden.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0, "look");
  const bool ours = out.st_ino == loaded.st_ino;
  if (!ours) Check(::renameat2(s.folder, "a.txt", s.folder, kHidden.c_str(), RENAME_EXCHANGE) == 0, "swap back");
  std::printf("swap, look: what came out is the loaded file: %s; the other save: %s\n",
              ours ? "yes" : "no, swapped back", WhereTheOtherSaveIs(s).c_str());
  ::close(old);
  return 0;
}

// ---- cost --------------------------------------------------------------------

// Today's way where the file system cannot swap: look, name the new file, rename it over.
void FallBack(const Scene& s, const std::string& name) {
  const int fd = ::openat(s.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  Check(fd >= 0 && ::write(fd, "new content\n", 12) == 12, "new file");
  struct stat st;
  const double look = Now();
  Check(::fstatat(s.folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0, "look");
  Check(::linkat(AT_FDCWD, ProcPath(fd).c_str(), s.folder, kHidden.c_str(), AT_SYMLINK_FOLLOW) == 0,
        "link the new file");
  ::close(fd);
  Check(::renameat(s.folder, kHidden.c_str(), s.folder, name.c_str()) == 0, "rename over");
  window.Add(Now() - look);
}

// The i-th file's name, built piece by piece (GCC 12 warns, wrongly, of
// `"f" + std::to_string(i) + ".txt"`).
std::string NthName(const char* stem, int i, const char* suffix) {
  std::string name = stem;
  name += std::to_string(i);
  name += suffix;
  return name;
}

int Cost(const std::string& way, int count, const std::string& path) {
  const Scene s(path);
  const std::string old_text = "the old content, forty-five bytes or so long\n";
  for (int i = 0; i < count; ++i) Write(s.folder, NthName("f", i, ".txt"), old_text);
  double total = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = NthName("f", i, ".txt");
    const int old = ::openat(s.folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    double start = 0;
    if (way == "fallback") {
      start = Now();
      FallBack(s, name);
    } else {
      MakeNewFile(s.folder, "the new content, forty-five bytes or so long\n");
      start = Now();
      if (!PutInPlace(way, s, name, old, NthName("old-", i, ""))) Usage();
    }
    total += Now() - start;
    ::close(old);
  }
  std::printf("%s: %.2f us a file", way.c_str(), total / count * 1e6);
  if (window.count > 0) {
    std::printf("; look to rename: %.2f us on average, %.1f us the longest",
                window.total / window.count * 1e6, window.longest * 1e6);
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "heard" && argc == 4) return HeardOf(argv[2], argv[3]);
  if (mode == "race" && argc == 3) return Race(argv[2]);
  if (mode == "cost" && argc == 5) return Cost(argv[2], std::atoi(argv[3]), argv[4]);
  Usage();
}
