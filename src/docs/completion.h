#pragma once

#include <string>

// Completion scripts for bash (with bash-completion), zsh and fish, made from
// the command reference: command words, the flags of the command being typed,
// the values of --output, Skill names, profile names (read offline through
// `velmora config list`) and file names after "@".
std::string bashCompletion();
std::string zshCompletion();
std::string fishCompletion();
