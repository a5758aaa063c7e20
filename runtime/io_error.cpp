// The sticky error number of the last failed I/O step.
#include "io_error.h"

namespace {
std::uint16_t pending_io_error = 0;
}  // namespace

std::uint16_t PendingIoError() {
  return pending_io_error;
}
void SetPendingIoError(std::uint16_t number) {
  pending_io_error = number;
}

std::uint16_t TakeIoError() {
  // Saved first, because the reset below erases it.
  const std::uint16_t number = pending_io_error;
  pending_io_error = 0;
  return number;
}
