#pragma once

#include <string>

// The man page velmora(1) in roff, made from the command reference; `date`
// is the page's date, such as "2026-12-16".
std::string manualPage(const std::string& date);

// The ENVIRONMENT section of velmora(1), which the other man pages share.
std::string environmentSection();
