#pragma once

#include <string>

#include "system/catalog.h"

// The text page of one catalog operation, as `help` prints it.
std::string operationHelp(const Operation& operation);
