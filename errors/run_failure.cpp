#include "errors/run_failure.h"

#include <cstring>

#include "errors/exit_status.h"

namespace quorvex {
namespace {

// Written before each step of the run; read when a failure has no place of
// its own. A fixed buffer, so that recording a step never allocates.
char stepText[256] = "starting";

}  // namespace

void recordStep(std::string_view step) {
  const std::size_t size = step.size() < sizeof stepText ? step.size() : sizeof stepText - 1;
  std::memcpy(stepText, step.data(), size);
  stepText[size] = '\0';
}

const char* currentStep() { return stepText; }

ExitStatus exitStatusOf(const RunFailure& failure) {
  return dynamic_cast<const UsageRefusal*>(&failure) != nullptr ? kExitUsage : kExitFailure;
}

}  // namespace quorvex
