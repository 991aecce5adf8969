#pragma once

#include <stdexcept>

// A printer device file that cannot be opened, written or closed.
struct InOutError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
