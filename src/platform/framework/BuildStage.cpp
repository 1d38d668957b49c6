/*
 * Gives the build stage: one set by setBuildStageForTesting wins over the name compiled in as
 * KD_BUILD_STAGE_NAME.
 */
#include "platform/framework/BuildStage.h"

#include <cstring>
#include <optional>

namespace framework {
namespace {

std::optional<BuildStage> g_override;

BuildStage compiledStage() {
  const char* name = KD_BUILD_STAGE_NAME;
  if (std::strcmp(name, "alpha") == 0) return BuildStage::Alpha;
  if (std::strcmp(name, "beta") == 0) return BuildStage::Beta;
  if (std::strcmp(name, "final") == 0) return BuildStage::Final;
  // Any name other than these three counts as Development.
  return BuildStage::Development;
}

}  // namespace

BuildStage buildStage() { return g_override.value_or(compiledStage()); }

void setBuildStageForTesting(BuildStage stage) { g_override = stage; }

}  // namespace framework
