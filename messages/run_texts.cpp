/*
 * Words a run's progress, its totals and the notes beside a diff, none with a line end. Progress
 * values arrive as ready text; the other functions take counts and write them as plain digits.
 * Where the noun changes with the number, TrPlural picks the form before Format fills it.
 */
#include "messages/run_texts.h"

#include "messages/catalogue.h"

namespace okikae::messages::texts {

std::string Progress(std::string_view done, std::string_view mebibytes, std::string_view rate) {
  return Format(Tr("%s files, %s MiB, %s MiB/s"), {done, mebibytes, rate});
}
std::string ProgressOf(std::string_view done, std::string_view total, std::string_view mebibytes,
                       std::string_view rate) {
  return Format(Tr("%s/%s files, %s MiB, %s MiB/s"), {done, total, mebibytes, rate});
}

// The count is used twice, as a number to choose the form and as text to fill it: 1 gives "1
// replacement", 3 gives "3 replacements".
std::string Replacements(std::size_t count) {
  return Format(TrPlural("%s replacement", "%s replacements", count), {std::to_string(count)});
}
std::string LineBreaksWouldChange() { return Tr("line breaks would be made CR LF"); }
std::string FilesChanged(bool dry_run, std::size_t changed, std::size_t files) {
  // The form follows `files`, not `changed`, because the noun belongs to the total: 1 and 3 give
  // "1 of 3 files changed".
  const char* text = dry_run ? TrPlural("%s of %s file would change", "%s of %s files would change", files)
                             : TrPlural("%s of %s file changed", "%s of %s files changed", files);
  return Format(text, {std::to_string(changed), std::to_string(files)});
}
std::string LineBreaksChangedIn(bool dry_run, std::size_t files) {
  const char* text = dry_run ? TrPlural("line breaks would be made CR LF in %s file",
                                        "line breaks would be made CR LF in %s files", files)
                             : TrPlural("line breaks made CR LF in %s file",
                                        "line breaks made CR LF in %s files", files);
  return Format(text, {std::to_string(files)});
}

// The count follows a colon, so one form serves every number.
std::string LineBreaksWouldBeMade(std::size_t count) {
  return Format(Tr("line breaks would be made CR LF: %s"), {std::to_string(count)});
}
std::string LineBreaksMade(std::size_t count) {
  return Format(Tr("line breaks made CR LF: %s"), {std::to_string(count)});
}
std::string LinesNotShown(std::uint64_t count) {
  return Format(Tr("[... %s lines not shown ...]"), {std::to_string(count)});
}
std::string BytesNotShown(std::uint64_t count) {
  return Format(Tr("[... %s bytes not shown ...]"), {std::to_string(count)});
}

}  // namespace okikae::messages::texts
