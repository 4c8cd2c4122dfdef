#include "driver/request_evaluation.h"

#include "driver/run_state.h"

namespace bf::driver {

bool EvaluateRequest(RunState& run, const RequestRecord& /*request*/, int /*conference*/) {
  run.requestResult = RequestResult::kUnknown;
  return false;
}

}  // namespace bf::driver
