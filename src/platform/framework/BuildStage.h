// The application's build stage: it decides which debug-log levels are written.
#pragma once

namespace framework {

enum class BuildStage { Development = 0, Alpha = 1, Beta = 2, Final = 3 };

// The stage this program was built for (the KD_BUILD_STAGE CMake setting).
BuildStage buildStage();

// Tests exercise every stage's behaviour in one binary.
void setBuildStageForTesting(BuildStage stage);

}  // namespace framework
