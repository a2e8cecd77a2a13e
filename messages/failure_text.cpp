/*
 * Turns a caught exception into words for the window or the command line. The three public
 * functions settle out-of-memory and foreign exceptions first, then take a text from the failure
 * catalogue and let Format fill its places. Window text skips translation; command-line text goes
 * through Tr and may gain the system's reason at its end.
 */
#include "messages/failure_text.h"

#include <cstring>

#include "failures/failures.h"
#include "failures/system_error_text.h"
#include "messages/catalogue.h"
#include "messages/failure_catalogue.h"
#include "messages/shell_quote.h"

namespace okikae::messages {

namespace {

// What fills the window text's %s after the path.
std::string SecondOfWindowText(const Exception& failure) {
  // Kinds whose window text has one place get this value too, and Format leaves the surplus out.
  if (failure.Kind() == FailureKind::Backup) return SystemErrorText(failure.ErrorNumber());
  return failure.Other();
}

// The command line's message identifier: the reason's where it has one.
const char* CommandLineMessageOf(const Exception& failure) {
  // A reason's explanation wins over the kind's words, even when the path is empty.
  if (const char* explained = ExplanationOf(failure.Reason())) return explained;
  const FailureWords words = WordsOf(failure.Kind());
  if (failure.Path().empty() && words.command_line_without_path != nullptr)
    return words.command_line_without_path;
  return words.command_line;
}

// An error number of 0 means there is no system reason, and the text stays as it is.
std::string WithReason(std::string text, int error_number) {
  if (error_number != 0) text += std::string(": ") + std::strerror(error_number);
  return text;
}

}  // namespace

std::string FixedMessageOf(const std::exception& failure) {
  // Asked before the cast: a std::length_error("x") counts as out of memory and would otherwise
  // show "x".
  if (IsOutOfMemory(failure)) return WordsOf(FailureKind::OutOfMemory).window;
  const auto* own = dynamic_cast<const Exception*>(&failure);
  if (own == nullptr) return failure.what();
  return Format(WordsOf(own->Kind()).window, {own->Path(), SecondOfWindowText(*own)});
}

std::string FailureText(const std::exception& failure) {
  if (IsOutOfMemory(failure)) return Tr(WordsOf(FailureKind::OutOfMemory).command_line);
  const auto* own = dynamic_cast<const Exception*>(&failure);
  if (own == nullptr) return failure.what();
  const std::string text =
      Format(Tr(CommandLineMessageOf(*own)), {ShellQuote(own->Path()), ShellQuote(own->Other())});
  return WithReason(text, own->ErrorNumber());
}

std::string FailureReason(const std::exception& failure) {
  const auto* own = dynamic_cast<const Exception*>(&failure);
  if (own == nullptr || IsOutOfMemory(failure)) return FailureText(failure);
  // A reason without words of its own falls through to the bare system reason, then to the whole
  // text.
  if (const char* alone = ReasonAloneOf(own->Reason())) {
    return WithReason(Format(Tr(alone), {ShellQuote(own->Other())}), own->ErrorNumber());
  }
  if (own->ErrorNumber() != 0) return std::strerror(own->ErrorNumber());
  return FailureText(failure);
}

}  // namespace okikae::messages
