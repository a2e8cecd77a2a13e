#pragma once
// Feeding a text to the streams in pieces cut where a test says, and the
// ways of cutting a text that tests go through.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "text/line_break_stream.h"
#include "text/replace_all_stream.h"
#include "text/replacement_stream.h"
#include "text/text.h"
#include "text/text_sink.h"

namespace okikae::stream_test {

// Where a text is cut: ascending offsets from 0 up to its length. An offset
// given twice makes an empty piece.
using Cuts = std::vector<std::size_t>;

// How the last piece goes in: by Feed and then Finish, or by FeedLast.
enum class Ending { kFinish, kFeedLast };

// Each piece is a copy of its own, gone once fed, so that a stream that kept a
// view of a piece fed earlier reads freed memory under the sanitizers.
template <class Stream>
void FeedCut(Stream& stream, const std::string& text, const Cuts& cuts, TextSink& out,
             Ending ending = Ending::kFinish) {
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    stream.Feed(text.substr(from, cut - from), out);
    from = cut;
  }
  const std::string last = text.substr(from);
  if constexpr (requires { stream.FeedLast(last, out); }) {
    if (ending == Ending::kFeedLast) return stream.FeedLast(last, out);
  }
  stream.Feed(last, out);
  if constexpr (requires { stream.Finish(out); }) stream.Finish(out);
}

struct Streamed {
  std::string text;
  std::size_t occurrences = 0;
  bool line_breaks_changed = false;  // told by streams that convert them
  bool operator==(const Streamed&) const = default;
};

inline void PrintTo(const Streamed& streamed, std::ostream* out) {
  *out << ::testing::PrintToString(streamed.text) << ", " << streamed.occurrences
       << " occurrences" << (streamed.line_breaks_changed ? ", line breaks changed" : "");
}

inline std::string LineBreaksInPieces(const TextModel& model, const std::string& text,
                                      const Cuts& cuts) {
  std::string result;
  TextAppender out(result);
  LineBreakStream stream(model);
  FeedCut(stream, text, cuts, out);
  return result;
}

template <class Stream>
Streamed ReplacedInPieces(const TextModel& model, const std::string& text,
                          const std::string& search, const std::string& replacement,
                          const Cuts& cuts, Ending ending = Ending::kFinish) {
  Streamed result;
  TextAppender out(result.text);
  Stream stream(model, search, replacement);
  FeedCut(stream, text, cuts, out, ending);
  result.occurrences = stream.Occurrences();
  if constexpr (requires { stream.LineBreaksChanged(); })
    result.line_breaks_changed = stream.LineBreaksChanged();
  return result;
}

// The ways every test cuts a text of n bytes: not at all, at each offset
// (an empty piece first and last), at each pair of offsets while n is small,
// into one-byte pieces, and into one-byte pieces with an empty one between
// each two.
inline std::vector<Cuts> CutsOf(std::size_t n, std::size_t pairs_up_to = 24) {
  std::vector<Cuts> all{{}};
  for (std::size_t i = 0; i <= n; ++i) all.push_back({i});
  if (n <= pairs_up_to)
    for (std::size_t i = 0; i <= n; ++i)
      for (std::size_t j = i; j <= n; ++j) all.push_back({i, j});
  Cuts bytes, bytes_and_empties;
  for (std::size_t i = 1; i < n; ++i) {
    bytes.push_back(i);
    bytes_and_empties.insert(bytes_and_empties.end(), {i, i});
  }
  all.push_back(bytes);
  all.push_back(bytes_and_empties);
  return all;
}

inline std::string CutsName(const Cuts& cuts) {
  std::string name = "cut at";
  for (std::size_t cut : cuts) name.append(" ").append(std::to_string(cut));
  return name;
}

}  // namespace okikae::stream_test
