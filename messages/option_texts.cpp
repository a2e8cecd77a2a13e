/*
 * Words each complaint about command-line options, and about an unreadable settings line, as a
 * finished string in the user's language. Nothing here checks an option: the caller decides which
 * text applies and passes its values as text. Parameters named quoted_ go in as they come, so the
 * quoting has to be done before the call. No text ends in a line break.
 */
#include "messages/option_texts.h"

#include "messages/catalogue.h"

namespace okikae::messages::texts {

std::string AmbiguousOption(std::string_view quoted_name) {
  return Format(Tr("option %s is ambiguous"), {quoted_name});
}
std::string UnrecognizedOption(std::string_view quoted_name) {
  return Format(Tr("unrecognized option %s"), {quoted_name});
}
std::string OptionNeedsArgument(std::string_view quoted_name) {
  return Format(Tr("option %s requires an argument"), {quoted_name});
}
std::string OptionTakesNoArgument(std::string_view quoted_name) {
  return Format(Tr("option %s doesn't allow an argument"), {quoted_name});
}
// With the letter passed as 's', quotes included, this reads "option requires an argument -- 's'".
std::string LetterNeedsArgument(std::string_view quoted_letter) {
  return Format(Tr("option requires an argument -- %s"), {quoted_letter});
}
std::string InvalidLetter(std::string_view quoted_letter) {
  return Format(Tr("invalid option -- %s"), {quoted_letter});
}

// A text with no place to fill goes through Tr alone, without Format.
std::string CodePageTwice() { return Tr("the code page given more than once"); }
std::string FilesFromTwice() { return Tr("--files-from given more than once"); }
std::string SearchTextTwice() { return Tr("search text given more than once"); }
std::string ReplacementTextTwice() { return Tr("replacement text given more than once"); }

// The option goes in bare here, unlike the quoted names above: "-s" gives "option -s: the value
// holds a NUL byte".
std::string ValueHoldsNul(std::string_view option) {
  return Format(Tr("option %s: the value holds a NUL byte"), {option});
}
std::string PatternFileHoldsNul(std::string_view option, std::string_view quoted_path) {
  return Format(Tr("option %s: the file %s holds a NUL byte"), {option, quoted_path});
}
// The code set closes the sentence in brackets, so "-s" and "UTF-8" end it with "code set
// (UTF-8)".
std::string NotInLocaleCodeSet(std::string_view option, std::string_view charset) {
  return Format(Tr("option %s: the text is not valid in the locale's code set (%s)"), {option, charset});
}
// Three places in a fixed order: the option, the code page, then the character, which comes
// already quoted.
std::string CodePageCannotHold(std::string_view option, std::string_view code_page,
                               std::string_view quoted_character) {
  return Format(Tr("option %s: code page %s cannot hold the character %s"),
                {option, code_page, quoted_character});
}

// Option names are part of the identifiers, here and below, so a translation has to repeat them
// exactly as they are typed.
std::string OneRunsCommandOnly() { return Tr("only one of --undo, --list-runs and --forget may be given"); }
std::string RunsCommandTakesNoRunOptions() {
  return Tr("--undo, --list-runs and --forget take no texts, files or run options "
            "(but -n and -j with --undo)");
}
// Narrows the exception in the text above: -n goes with --undo, but not with --list-runs or
// --forget.
std::string DryRunForUndoOnly() { return Tr("-n (--dry-run) applies to --undo only, of these"); }
std::string RunsCommandTakesNoOperand() { return Tr("--list-runs and --forget take no operand"); }
std::string UndoTakesOneRun() { return Tr("--undo takes at most one run"); }
std::string ForgetNeedsRun() { return Tr("--forget needs a run, or 'all'"); }

std::string AllOrNothingNeedsJournal() {
  return Tr("--all-or-nothing needs the run's journal: it cannot go with --no-undo");
}
// Names both ways to give the text, inline or from a file, and has to follow if either option is
// renamed; the same holds for the replacement below.
std::string NoSearchText() { return Tr("no search text given (-s TEXT or -S FILE)"); }
std::string NoReplacementText() { return Tr("no replacement text given (-r TEXT or -R FILE)"); }
std::string PathsTwoWays() { return Tr("paths given both as operands and with --files-from"); }
std::string NoFile() { return Tr("no file given"); }
std::string NullWithoutFilesFrom() { return Tr("-0 (--null) applies only to --files-from"); }
std::string StandardInputWithPaths() { return Tr("'-' (standard input) cannot be given with other paths"); }
std::string BackupOfStandardInput() {
  return Tr("-b (--backup) does not apply to '-' (standard input): it has no file "
            "to back up");
}
std::string AllOrNothingOfStandardInput() {
  return Tr("--all-or-nothing does not apply to '-' (standard input)");
}
// Without -n the output already carries the resulting text, so a diff has no place there; the
// message names -n as the way to have one.
std::string DiffOfStandardInputNeedsDryRun() {
  return Tr("--diff applies to '-' (standard input) only with -n: without it, the "
            "output is the text");
}
// The words auto, always and never are values to type, so they stay untranslated in every
// language.
std::string ColourValue(std::string_view quoted_value) {
  return Format(Tr("--color takes auto, always or never, not %s"), {quoted_value});
}

// For a value quoted as '0' this reads "-j takes a number of threads from 1 on, not '0'".
std::string JobsValue(std::string_view quoted_value) {
  return Format(Tr("-j takes a number of threads from 1 on, not %s"), {quoted_value});
}

// The line number comes as text, already counted by the caller, and stands between the file and
// the offending line.
std::string UnreadableSetting(std::string_view quoted_path, std::string_view line_number,
                              std::string_view quoted_line) {
  return Format(Tr("%s, line %s: a setting that does not read: %s"), {quoted_path, line_number, quoted_line});
}

}  // namespace okikae::messages::texts
