#pragma once

#include <string>

#include "platform/json_reader.h"

// The user-facing text of a JSON text or record that could not be read.
std::string jsonMessage(const platform::json::ReadError& err);
