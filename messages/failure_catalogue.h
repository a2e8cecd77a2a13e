#pragma once
// The words for each failure, each written once. The window shows a kind's
// fixed text, the same in every locale; the command line says the kind's
// message, or its reason's where the failure carries one, translated by the
// catalogue. In either, each %s stands for a path, in the order the entry
// says.
#include "failures/failures.h"

namespace okikae::messages {

struct FailureWords {
  // The window's text: %s the path; for BackupOverlap then the listed file,
  // for Backup then the system's reason.
  const char* window;
  // The command line's message identifier: %s the path, quoted; for
  // BackupOverlap then the listed file.
  const char* command_line;
  // The command line's message identifier when the path is unknown;
  // nullptr where a path is always known.
  const char* command_line_without_path = nullptr;
};

FailureWords WordsOf(FailureKind kind);

// The command line's message identifier for a reason: %s the path, then the
// second path the reason names; nullptr for Why::Unspecified.
const char* ExplanationOf(Why why);

// The same reason alone, for a message that says itself what failed: %s the
// second path; nullptr where a reason has no such form (the system's reason
// then says why).
const char* ReasonAloneOf(Why why);

}  // namespace okikae::messages
