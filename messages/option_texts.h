#pragma once
// What the command lines say of options given wrong, each text a function
// that translates it when it is said (after the catalogue is open). Both
// programs' option readers throw them as UsageError.
#include <string>
#include <string_view>

namespace okikae::messages::texts {

// How arguments are read (getopt's own words, as a user knows them).
std::string AmbiguousOption(std::string_view quoted_name);
std::string UnrecognizedOption(std::string_view quoted_name);
std::string OptionNeedsArgument(std::string_view quoted_name);
std::string OptionTakesNoArgument(std::string_view quoted_name);
std::string LetterNeedsArgument(std::string_view quoted_letter);
std::string InvalidLetter(std::string_view quoted_letter);

// An option given twice.
std::string CodePageTwice();
std::string FilesFromTwice();
std::string SearchTextTwice();
std::string ReplacementTextTwice();

// What an option's value holds. `option` is as typed ("-s").
std::string ValueHoldsNul(std::string_view option);
std::string PatternFileHoldsNul(std::string_view option, std::string_view quoted_path);
std::string NotInLocaleCodeSet(std::string_view option, std::string_view charset);
std::string CodePageCannotHold(std::string_view option, std::string_view code_page,
                               std::string_view quoted_character);

// The commands about kept runs.
std::string OneRunsCommandOnly();
std::string RunsCommandTakesNoRunOptions();
std::string DryRunForUndoOnly();
std::string RunsCommandTakesNoOperand();
std::string UndoTakesOneRun();
std::string ForgetNeedsRun();

// A run's options that do not go together, or are missing.
std::string AllOrNothingNeedsJournal();
std::string NoSearchText();
std::string NoReplacementText();
std::string PathsTwoWays();
std::string NoFile();
std::string NullWithoutFilesFrom();
std::string StandardInputWithPaths();
std::string BackupOfStandardInput();
std::string AllOrNothingOfStandardInput();
std::string DiffOfStandardInputNeedsDryRun();
std::string ColourValue(std::string_view quoted_value);
std::string JobsValue(std::string_view quoted_value);

// A line of the settings file that does not read.
std::string UnreadableSetting(std::string_view quoted_path, std::string_view line_number,
                              std::string_view quoted_line);

}  // namespace okikae::messages::texts
