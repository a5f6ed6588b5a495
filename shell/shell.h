// Program shell: what other subsystems may use.
#pragma once

#include <cstdint>
#include <filesystem>

#include "shell/config_apply.h"
#include "shell/display_export.h"
#include "shell/internal_scale.h"
#include "shell/mod_policies.h"
#include "shell/netplay_profile.h"
#include "shell/netplay_session.h"
#include "shell/netplay_settings.h"
#include "shell/netplay_texts.h"
#include "shell/paths.h"
#include "shell/port_settings.h"
#include "shell/run_settings.h"
#include "shell/services.h"
#include "shell/subsystem_hooks.h"
