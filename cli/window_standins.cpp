/*
 * Fills a text box whole, turning a refused SetText into EBoxCapacityError.
 */
#include "cli/window_standins.h"

#include "failures/failures.h"

namespace okikae::cli {

void FillPatternBox(TextBox& box, std::string text) {
  if (!box.SetText(std::move(text))) throw EBoxCapacityError();
}

}  // namespace okikae::cli
