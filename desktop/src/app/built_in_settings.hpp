// The commands' settings as this build was configured: the registry's base
// address and public key and License Manager's endpoint from the build, the
// time-outs and the read_audio limit as fixed. Only the program users run
// takes them; the end-to-end test's build passes its own.
#pragma once

#include "commands/command_settings.hpp"

namespace lumek {

CommandSettings built_in_settings();

}  // namespace lumek
