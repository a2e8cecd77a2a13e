/*
 * Turns a journal record into one line of text and back. On the way out, FieldsOf picks the fields
 * by the record's type and RecordLine joins them; on the way in, ReadRecord splits the line and
 * RecordOf chooses a reader by the first field. Writers and readers find fields by place alone, so
 * a change of order or count on one side must be made on the other. A line that does not fit gives
 * nullopt, which ends the reading of a journal in run_entry.cpp.
 */
#include "journal/records.h"

#include <charconv>
#include <vector>

#include "journal/journal_line.h"

namespace okikae::journal {

namespace {

using Fields = std::vector<std::string>;

// It depends on the template's type, so the static_assert in FieldsOf fires only when its last
// branch is built for some type: a type added to Record without a branch there does not compile.
template <class>
inline constexpr bool kNoRecord = false;

// The number must fill the whole field: "12" reads, while "12x" stops before the end and is
// refused, as is a value too large for Number. A minus sign is refused too where Number is
// unsigned.
template <class Number>
bool ReadNumber(const std::string& field, Number& out) {
  const char* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, out);
  return error == std::errc() && stop == end && !field.empty();
}

std::string Number(std::uint64_t n) { return std::to_string(n); }
std::string Signed(std::int64_t n) { return std::to_string(n); }

// ---------------------------------------------------------------- fields

constexpr std::string_view kEndWords[] = {"finished", "failed", "rolled-back"};

// A word's place in kEndWords is the value of its RunEnd, so "failed" at place 1 gives the RunEnd
// of value 1. The words must stay in the enum's order, since EndWord indexes the same table the
// other way.
std::optional<RunEnd> EndOfWord(std::string_view word) {
  for (std::size_t i = 0; i < std::size(kEndWords); ++i) {
    if (kEndWords[i] == word) return static_cast<RunEnd>(i);
  }
  return std::nullopt;
}

std::string_view KeptWord(Kept kept) {
  return kept == Kept::Moved ? "moved" : kept == Kept::Copied ? "copied" : "none";
}

std::optional<Kept> KeptOfWord(std::string_view word) {
  if (word == "moved") return Kept::Moved;
  if (word == "copied") return Kept::Copied;
  if (word == "none") return Kept::None;
  return std::nullopt;
}

// "dev ino size mtime-s mtime-ns ctime-s ctime-ns"; the times "-" where
// they are not known.
void AddIdentity(const FileIdentity& id, Fields& fields) {
  fields.push_back(Number(id.dev));
  fields.push_back(Number(id.ino));
  fields.push_back(Signed(id.size));
  if (!id.times_known) {
    // Four dashes keep the identity at seven fields, so that what follows it stays at a fixed
    // place.
    fields.insert(fields.end(), 4, "-");
    return;
  }
  fields.push_back(Signed(id.mtime.tv_sec));
  fields.push_back(Signed(id.mtime.tv_nsec));
  fields.push_back(Signed(id.ctime.tv_sec));
  fields.push_back(Signed(id.ctime.tv_nsec));
}

// Reads the seven fields from place `at` on, as AddIdentity wrote them: with `at` 2, fields 2 to
// 8. On false, `id` may already hold the device, inode and size without the times, so a caller
// drops the whole record.
bool ReadIdentity(const Fields& f, std::size_t at, FileIdentity& id) {
  if (f.size() < at + 7) return false;
  std::uint64_t dev = 0, ino = 0;
  std::int64_t size = 0;
  if (!ReadNumber(f[at], dev) || !ReadNumber(f[at + 1], ino) || !ReadNumber(f[at + 2], size)) {
    return false;
  }
  id = FileIdentity{};
  id.dev = static_cast<dev_t>(dev);
  id.ino = static_cast<ino_t>(ino);
  id.size = static_cast<off_t>(size);
  // Only four dashes together mean unknown times. A mix of dashes and numbers goes on to
  // ReadNumber, which refuses a lone "-".
  if (f[at + 3] == "-" && f[at + 4] == "-" && f[at + 5] == "-" && f[at + 6] == "-") return true;
  std::int64_t ms = 0, mns = 0, cs = 0, cns = 0;
  if (!ReadNumber(f[at + 3], ms) || !ReadNumber(f[at + 4], mns) || !ReadNumber(f[at + 5], cs) ||
      !ReadNumber(f[at + 6], cns)) {
    return false;
  }
  id.mtime = {static_cast<time_t>(ms), static_cast<long>(mns)};
  id.ctime = {static_cast<time_t>(cs), static_cast<long>(cns)};
  id.times_known = true;
  return true;
}

// ---------------------------------------------------------------- to fields

// FileRecord's fields: the nine of its first form, then those added later,
// each optional for the reader.
constexpr std::size_t kFileFirstFields = 9;
constexpr std::size_t kFileFields = 11;

// Of the old file's identity only the device, inode and size are written; its times do not come
// back from the journal.
Fields FileFields(const FileRecord& r) {
  Fields f{"file", Number(r.number), r.in_place ? "in-place" : "new", Number(r.old.dev),
           Number(r.old.ino), Number(r.written.dev), Number(r.written.ino),
           Signed(r.written.size), r.path};
  // kept_on is read from the eleventh field, so the size has to stand before it even where it is
  // not known.
  if (r.old_size_known || !r.kept_on.empty()) f.push_back(Signed(r.old.size));
  // Where the old file is kept, only where it is not the entry: a journal
  // that keeps all in its entry reads as before.
  if (!r.kept_on.empty()) f.push_back(r.kept_on);
  return f;
}

// Eleven fields in all: the word, the number, seven of the identity, the kept word and the reason.
// The reason is pushed even when empty, because SavedOf takes no other count.
Fields SavedFields(const SavedRecord& r) {
  Fields f{"saved", Number(r.number)};
  AddIdentity(r.written, f);
  f.emplace_back(KeptWord(r.kept));
  f.push_back(r.not_kept_why);
  return f;
}

Fields RewrittenFields(const RewrittenRecord& r) {
  Fields f{"rewritten", Number(r.number)};
  AddIdentity(r.written, f);
  return f;
}

// The first field of each branch is the word that RecordOf or PairOf tests for; a word changed
// here alone makes lines that no longer read.
Fields FieldsOf(const Record& record) {
  return std::visit(
      [](const auto& r) -> Fields {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, BeginsRecord>) return {"okikae-run", Signed(r.version)};
        else if constexpr (std::is_same_v<R, StartedRecord>) return {"started", Signed(r.seconds)};
        else if constexpr (std::is_same_v<R, ModeRecord>)
          return {"mode", r.all_or_nothing ? "all-or-nothing" : "each"};
        else if constexpr (std::is_same_v<R, UndoesRecord>) return {"undoes", r.run};
        else if constexpr (std::is_same_v<R, SearchRecord>) return {"search", r.text};
        else if constexpr (std::is_same_v<R, ReplacementRecord>) return {"replacement", r.text};
        else if constexpr (std::is_same_v<R, FileRecord>) return FileFields(r);
        else if constexpr (std::is_same_v<R, SavedRecord>) return SavedFields(r);
        else if constexpr (std::is_same_v<R, UndoneRecord>) return {"undone", Number(r.number), r.by};
        else if constexpr (std::is_same_v<R, RewrittenRecord>) return RewrittenFields(r);
        else if constexpr (std::is_same_v<R, KeptBytesRecord>) return {"kept", Number(r.bytes)};
        else if constexpr (std::is_same_v<R, EndedRecord>)
          return {"ended", std::string(EndWord(r.how))};
        else static_assert(kNoRecord<R>, "a record without its fields");
      },
      record);
}

// ---------------------------------------------------------------- from fields

std::optional<Record> FileOf(const Fields& f) {
  FileRecord r;
  std::uint64_t old_dev = 0, old_ino = 0, dev = 0, ino = 0;
  std::int64_t size = 0;
  // The count is tested first, so the places up to f[8] exist by the time they are read. More than
  // eleven fields are refused rather than cut down.
  if (f.size() < kFileFirstFields || f.size() > kFileFields || !ReadNumber(f[1], r.number) ||
      (f[2] != "new" && f[2] != "in-place") || !ReadNumber(f[3], old_dev) ||
      !ReadNumber(f[4], old_ino) || !ReadNumber(f[5], dev) || !ReadNumber(f[6], ino) ||
      !ReadNumber(f[7], size) || f[8].empty()) {
    return std::nullopt;
  }
  r.in_place = f[2] == "in-place";
  r.old.dev = static_cast<dev_t>(old_dev);
  r.old.ino = static_cast<ino_t>(old_ino);
  r.written.dev = static_cast<dev_t>(dev);
  r.written.ino = static_cast<ino_t>(ino);
  r.written.size = static_cast<off_t>(size);
  r.path = f[8];
  // Nine fields leave the old size unknown, ten give it, and eleven name the place where the old
  // file is kept as well.
  if (f.size() > 9) {
    std::int64_t old_size = 0;
    if (!ReadNumber(f[9], old_size)) return std::nullopt;
    r.old.size = static_cast<off_t>(old_size);
    r.old_size_known = true;
  }
  if (f.size() > 10) {
    // FileFields leaves this field out when there is nothing to say, so an empty one is not its
    // writing.
    if (f[10].empty()) return std::nullopt;
    r.kept_on = f[10];
  }
  return r;
}

std::optional<Record> SavedOf(const Fields& f) {
  SavedRecord r;
  // The identity takes f[2] to f[8], which puts the kept word at f[9] and the reason at f[10].
  if (f.size() != 11 || !ReadNumber(f[1], r.number) || !ReadIdentity(f, 2, r.written)) {
    return std::nullopt;
  }
  const std::optional<Kept> kept = KeptOfWord(f[9]);
  if (!kept) return std::nullopt;
  r.kept = *kept;
  r.not_kept_why = f[10];
  return r;
}

std::optional<Record> RewrittenOf(const Fields& f) {
  RewrittenRecord r;
  // The word and the number, then the seven fields of the identity.
  if (f.size() != 9 || !ReadNumber(f[1], r.number) || !ReadIdentity(f, 2, r.written)) {
    return std::nullopt;
  }
  return r;
}

std::optional<Record> UndoneOf(const Fields& f) {
  UndoneRecord r;
  if (f.size() < 2 || f.size() > 3 || !ReadNumber(f[1], r.number)) return std::nullopt;
  // A line without a name still counts as undone: StillToPutBack goes by undone_by not being
  // empty, and "?" keeps it so.
  r.by = f.size() > 2 ? f[2] : std::string("?");
  return r;
}

// The records of two fields, a word and one value.
std::optional<Record> PairOf(const Fields& f) {
  // Both places exist because RecordOf calls this only with exactly two fields.
  const std::string& kind = f[0];
  const std::string& value = f[1];
  if (kind == "okikae-run") {
    BeginsRecord r;
    if (!ReadNumber(value, r.version)) return std::nullopt;
    return r;
  }
  if (kind == "started") {
    // A start that does not read is no reason to lose the run.
    StartedRecord r;
    if (!ReadNumber(value, r.seconds)) r.seconds = 0;
    return r;
  }
  // Any word but "all-or-nothing" reads as the other mode.
  if (kind == "mode") return ModeRecord{value == "all-or-nothing"};
  if (kind == "undoes") return UndoesRecord{value};
  if (kind == "search") return SearchRecord{value};
  if (kind == "replacement") return ReplacementRecord{value};
  if (kind == "kept") {
    KeptBytesRecord r;
    if (!ReadNumber(value, r.bytes)) return std::nullopt;
    return r;
  }
  if (kind == "ended") {
    const std::optional<RunEnd> how = EndOfWord(value);
    // An end with an unknown word is no record, so the run is not taken as ended by it.
    if (!how) return std::nullopt;
    return EndedRecord{*how};
  }
  return std::nullopt;
}

}  // namespace

// The view points into a constant table and stays good for the whole run of the program.
std::string_view EndWord(RunEnd how) { return kEndWords[static_cast<std::size_t>(how)]; }

std::string LineOf(const Record& record) { return RecordLine(FieldsOf(record)); }

// The four kinds named here check their own field counts, which differ or vary; all other kinds
// have exactly two fields and share PairOf. An unknown word gives nullopt, whatever its count.
std::optional<Record> RecordOf(std::string_view line) {
  Fields f;
  if (!ReadRecord(line, f) || f.empty()) return std::nullopt;
  const std::string& kind = f[0];
  if (kind == "file") return FileOf(f);
  if (kind == "saved") return SavedOf(f);
  if (kind == "rewritten") return RewrittenOf(f);
  if (kind == "undone") return UndoneOf(f);
  if (f.size() == 2) return PairOf(f);
  return std::nullopt;
}

}  // namespace okikae::journal
