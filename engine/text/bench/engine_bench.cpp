// The engine's text operations on large texts, each beside a memcpy of the
// same size, which is the limit any of them could reach.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_meter.h"
#include "bench_texts.h"
#include "text/line_breaks.h"
#include "text/process_text_model.h"
#include "text/replace_rule.h"
#include "text/replacement_stream.h"
#include "text/text_sink.h"

namespace okikae::bench {
namespace {

constexpr std::size_t kKiB = std::size_t{1} << 10;
constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string SizeName(std::size_t bytes) {
  return bytes < kKiB ? std::to_string(bytes) + "B" : std::to_string(bytes / kKiB) + "KiB";
}

// Code page 932, the model of the systems the tool is made for, set as
// --code-page 932 sets it.
void UseCodePage932() {
  PosixLocale code_page_932(932);
  InitTextModel(code_page_932);
}

struct Corpus {
  std::string name;
  Text text;
  std::string search;       // what ReplaceAllText replaces
  std::string replacement;
  std::string rare;         // what FindMatch looks for: found only at the end
  bool trails_only = false;  // the 88 9F text
};

void Memcpy(benchmark::State& state, const Text& text) {
  std::vector<char> target(text.size(), 1);  // touched once, before timing
  for (auto _ : state) {
    std::memcpy(target.data(), text.data(), text.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// A copy into a new text, as the engine's results are made.
void CopyToNewText(benchmark::State& state, const Text& text) {
  for (auto _ : state) {
    Text copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The most heap memory one call held at once beyond what was held before it,
// its result included: extra_MiB - output_MiB is what the call needs besides
// its input and its output.
class PeakOfCalls {
 public:
  PeakOfCalls() : before_(HeldBytes()) { ResetPeak(); }
  void Report(benchmark::State& state, std::size_t output_size) const {
    state.counters["extra_MiB"] = static_cast<double>(PeakBytes() - before_) / kMiB;
    state.counters["output_MiB"] = static_cast<double>(output_size) / kMiB;
  }

 private:
  std::size_t before_;
};

void Replace(benchmark::State& state, const Corpus& corpus) {
  std::size_t result_size = 0;
  const PeakOfCalls peak;
  for (auto _ : state) {
    Text result =
        ReplaceAllText(ProcessTextModel(), corpus.text, corpus.search, corpus.replacement);
    result_size = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  peak.Report(state, result_size);
  state.counters["growth"] = static_cast<double>(result_size) - static_cast<double>(corpus.text.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus.text.size()));
}

// A file's whole conversion, line breaks and replacement, fed in pieces of
// 4 MiB to a sink that only counts: what a run that streams its files costs
// beside one that holds them whole.
void ReplaceInPieces(benchmark::State& state, const Text& text, const Corpus& corpus) {
  constexpr std::size_t kPiece = 4 * kMiB;
  std::size_t output = 0;
  for (auto _ : state) {
    ReplacementStream stream(ProcessTextModel(), corpus.search, corpus.replacement);
    CountingSink out;
    for (std::size_t at = 0; at < text.size(); at += kPiece)
      stream.Feed(TextView(text).substr(at, kPiece), out);
    stream.Finish(out);
    output = out.Bytes();
    benchmark::DoNotOptimize(output);
  }
  state.counters["output_MiB"] = static_cast<double>(output) / kMiB;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void Find(benchmark::State& state, const Corpus& corpus, const std::string& search) {
  for (auto _ : state) {
    auto found = FindMatch(ProcessTextModel(), corpus.text, search);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus.text.size()));
}

// A search text over a text it never occurs in: the whole text is searched.
void FindNowhere(benchmark::State& state, TextView text, const std::string& search) {
  for (auto _ : state) {
    auto found = FindMatch(ProcessTextModel(), text, search);
    if (found) state.SkipWithError("the search text occurs");
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The search's worst case: a text of "a" and search texts of "a" that end in
// "ba", so every position passes a filter on the first and last byte and the
// comparison between them fails only at the end. Each size of search text
// on each size of text, to show the time grows with the text alone.
void RegisterLateMismatches(const Text& all_a) {
  for (std::size_t search_size : {std::size_t{16}, 1 * kKiB, 16 * kKiB, 128 * kKiB}) {
    const std::string search = std::string(search_size - 2, 'a') + "ba";
    for (std::size_t mib : {8, 16, 32, 64}) {
      const std::string name = "FindMatch/late_mismatch/search_" + SizeName(search_size) +
                               "/text_" + std::to_string(mib) + "MiB";
      benchmark::RegisterBenchmark(name.c_str(), FindNowhere, TextView(all_a).substr(0, mib * kMiB),
                                   search);
    }
  }
}

void Normalize(benchmark::State& state, const Text& text) {
  std::size_t result_size = 0;
  const PeakOfCalls peak;
  for (auto _ : state) {
    Text result = NormalizeLineBreaks(ProcessTextModel(), text);
    result_size = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  peak.Report(state, result_size);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// ByteKindAt at one offset in every 4 KiB: items are calls.
void KindSweep(benchmark::State& state, const Text& text) {
  constexpr std::size_t kStep = 4093;
  std::int64_t calls = 0;
  for (auto _ : state) {
    unsigned trails = 0;
    for (std::size_t at = 0; at < text.size(); at += kStep)
      trails += ByteKindAt(ProcessTextModel(), text, at) == ByteKind::Trail;
    benchmark::DoNotOptimize(trails);
    calls += static_cast<std::int64_t>(text.size() / kStep + 1);
  }
  state.SetItemsProcessed(calls);
}

// ByteKindAt at the last byte: on the member-trail text it counts back over
// the whole text, the most one call can cost.
void KindAtEnd(benchmark::State& state, const Text& text) {
  for (auto _ : state)
    benchmark::DoNotOptimize(ByteKindAt(ProcessTextModel(), text, text.size() - 1));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void RegisterCorpus(const Corpus& corpus) {
  const std::string& n = corpus.name;
  benchmark::RegisterBenchmark(("memcpy/" + n).c_str(), Memcpy, std::cref(corpus.text));
  benchmark::RegisterBenchmark(("CopyToNewText/" + n).c_str(), CopyToNewText,
                               std::cref(corpus.text));
  benchmark::RegisterBenchmark(("ReplaceAllText/" + n).c_str(), Replace, std::cref(corpus));
  benchmark::RegisterBenchmark(("FindMatch/" + n).c_str(), Find, std::cref(corpus),
                               std::cref(corpus.rare));
  benchmark::RegisterBenchmark(("NormalizeLineBreaks/" + n).c_str(), Normalize,
                               std::cref(corpus.text));
  // On the member-trail text every call counts back to the text's start.
  if (!corpus.trails_only)
    benchmark::RegisterBenchmark(("ByteKindAt/sweep/" + n).c_str(), KindSweep,
                                 std::cref(corpus.text));
}

// Memory a process touches for the first time costs far more than a copy on
// the machines this runs on, and glibc hands every block above 32 MiB back to
// the system when it is freed. A program that works through many files keeps
// its memory instead; so does this one, unless --fresh_memory asks to measure
// the first touch as well.
void KeepFreedMemory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
}

bool TakeFlag(int& argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != flag) continue;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    return true;
  }
  return false;
}

}  // namespace
}  // namespace okikae::bench

int main(int argc, char** argv) {
  using namespace okikae::bench;
  if (!TakeFlag(argc, argv, "--fresh_memory")) KeepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  UseCodePage932();

  const std::string end_marker = "\r\nend of text";
  std::vector<Corpus> corpora;
  corpora.reserve(4);
  {
    okikae::Text ascii = AsciiProse(64 * kMiB - end_marker.size(), 1);
    ascii += end_marker;
    corpora.push_back({"ascii_prose_64MiB", std::move(ascii), "foo", "barbaz", "end of text"});
  }
  {
    okikae::Text japanese = ShiftJisProse(64 * kMiB - end_marker.size(), 2);
    japanese += end_marker;
    corpora.push_back({"sjis_prose_64MiB", std::move(japanese), "foo", "barbaz", "end of text"});
  }
  // Searched for 9F 88: a hit at every second byte, each one a Trail byte.
  for (std::size_t mib : {8, 64})
    corpora.push_back({"member_trails_" + std::to_string(mib) + "MiB", MemberTrails(mib * kMiB),
                       "\x9F\x88", "x", "\x9F\x88", true});
  for (const Corpus& corpus : corpora) RegisterCorpus(corpus);

  // Texts with lone LF, which the conversion has to rewrite.
  const okikae::Text ascii_lf = WithLfBreaks(corpora[0].text);
  const okikae::Text sjis_lf = WithLfBreaks(corpora[1].text);
  benchmark::RegisterBenchmark("memcpy/ascii_prose_lf", Memcpy, std::cref(ascii_lf));
  benchmark::RegisterBenchmark("NormalizeLineBreaks/ascii_prose_lf", Normalize,
                               std::cref(ascii_lf));
  benchmark::RegisterBenchmark("NormalizeLineBreaks/sjis_prose_lf", Normalize, std::cref(sjis_lf));
  struct Streamed {
    const char* name;
    const okikae::Text* text;
    const Corpus* corpus;
  };
  for (const Streamed& streamed : {Streamed{"ascii_prose_64MiB", &corpora[0].text, &corpora[0]},
                                   Streamed{"sjis_prose_64MiB", &corpora[1].text, &corpora[1]},
                                   Streamed{"ascii_prose_lf", &ascii_lf, &corpora[0]},
                                   Streamed{"sjis_prose_lf", &sjis_lf, &corpora[1]}})
    benchmark::RegisterBenchmark(
        (std::string("ReplacementStream/pieces_4MiB/") + streamed.name).c_str(), ReplaceInPieces,
        std::cref(*streamed.text), std::cref(*streamed.corpus));
  for (std::size_t i : {2, 3})
    benchmark::RegisterBenchmark(("ByteKindAt/end/" + corpora[i].name).c_str(), KindAtEnd,
                                 std::cref(corpora[i].text));

  const okikae::Text all_a(64 * kMiB, 'a');
  RegisterLateMismatches(all_a);

  // Dense texts: a match at every byte or every second byte, a line break
  // at every byte.
  std::vector<Corpus> dense;
  dense.reserve(2);
  dense.push_back({"every_byte_a_match_64MiB", all_a, "a", "bb", "b"});
  dense.push_back({"sjis_lead_byte_runs_64MiB", okikae::Text(64 * kMiB, '\x81'), "\x81\x81",
                   "\x82\xA0", "x"});
  for (const Corpus& corpus : dense)
    benchmark::RegisterBenchmark(("ReplaceAllText/" + corpus.name).c_str(), Replace,
                                 std::cref(corpus));
  const okikae::Text all_lf(64 * kMiB, '\n');
  benchmark::RegisterBenchmark("NormalizeLineBreaks/every_byte_lf_64MiB", Normalize,
                               std::cref(all_lf));

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
