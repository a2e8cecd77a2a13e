#pragma once
// The process's own text model, by which the programs read their texts: set
// from the locale at start and again when the system's settings change.
#include "text/locale_posix.h"
#include "text/text_model.h"

namespace okikae {

// Single bytes only until the first InitTextModel.
const TextModel& ProcessTextModel();

// The model of the locale's code page and language.
TextModel TextModelOf(const PosixLocale& locale);

// Sets the process's model from the locale.
void InitTextModel(const PosixLocale& locale);

// Sets the process's model to one made elsewhere (benchmarks, tests).
void InitTextModel(const TextModel& model);

// A settings change: the locale is read from the environment again, then
// the model is built again, when the system's locale changes.
void ReinitTextModelOnSettingsChange(PosixLocale& locale);

}  // namespace okikae
