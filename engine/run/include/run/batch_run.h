#pragma once
// The batch run behind the replace button and okikae-cli: backups first (when
// asked for), then every listed file loaded, replaced and saved, in list
// order, with the observer told of each step.
#include "run/run_observer.h"
#include "run/run_request.h"

namespace okikae {

// One run, synchronously. The first failure leaves as an exception (the
// failure classes of failures/failures.h; exhausted memory as EOutOfMemory, and
// whatever the observer throws): files before it stay rewritten, backups made
// stay, and RunFinished is not told.
//
// A real run with a journal ends it as finished once every file is on the
// disk, before RunFinished. With all_or_nothing, every failure until then (a
// file's, the last flush's, the journal's last records') puts back every file
// the run rewrote first, and leaves as RunRolledBack.
void RunBatchReplacement(const RunRequest& request, RunObserver& observer);

}  // namespace okikae
