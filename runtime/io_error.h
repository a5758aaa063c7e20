// The run-time's one sticky error number of the last failed I/O step.
#pragma once
#include <cstdint>

// 0 when no I/O error is pending.
[[nodiscard]] std::uint16_t PendingIoError();
void SetPendingIoError(std::uint16_t number);
// Returns the pending number and clears it: the only way to clear it while the program goes on.
std::uint16_t TakeIoError();

// Error numbers of stream misuse and short writes.
constexpr std::uint16_t kErrorShortWrite = 101;
constexpr std::uint16_t kErrorNotNamed = 102;
constexpr std::uint16_t kErrorNotOpen = 103;
constexpr std::uint16_t kErrorNotOpenForReading = 104;
constexpr std::uint16_t kErrorNotOpenForWriting = 105;
