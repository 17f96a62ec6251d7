#pragma once
#include <stdexcept>
#include <string>

// The general failure of the system's components: misuse ("Library %s not
// loaded.") and unrecoverable errors carry their text in what().
class Exception : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
