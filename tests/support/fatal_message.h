#pragma once
// The message of the fatal error a piece of code ends with.

#include <string>

#include "common/fatal.h"

// Runs action and returns the message of the fatal_error it throws; empty when
// it returns normally.
template <typename Action>
std::string fatal_message_of(Action action) {
  try {
    action();
  } catch (const fatal_error &error) {
    return error.what();
  }
  return "";
}
