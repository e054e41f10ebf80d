// The operating-system layer. Everything the programs need of the system goes
// through these headers; nothing outside src/platform calls the system directly.
// Paths are UTF-8 text. Failures are IoErrors built from errno.
#pragma once

#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/session.h"
#include "platform/signals.h"
#include "platform/system.h"
