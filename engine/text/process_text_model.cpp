#include "text/process_text_model.h"

namespace okikae {
namespace {

// Written only at start and on a settings change, which never fall within a
// run: every file of a run is read by the same model.
TextModel process_model;

}  // namespace

const TextModel& ProcessTextModel() { return process_model; }

TextModel TextModelOf(const PosixLocale& locale) {
  return TextModel::For(locale.CodePage(), locale.Language());
}

void InitTextModel(const PosixLocale& locale) { process_model = TextModelOf(locale); }

void InitTextModel(const TextModel& model) { process_model = model; }

void ReinitTextModelOnSettingsChange(PosixLocale& locale) {
  locale.ReadEnvironment();
  InitTextModel(locale);
}

}  // namespace okikae
