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

// Device fault codes. A fault completes the file operation that met it as
// failed, with the error number 150 plus the code.
constexpr std::uint16_t kFaultWriteProtected = 0;
constexpr std::uint16_t kFaultUnknownUnit = 1;
constexpr std::uint16_t kFaultDriveNotReady = 2;
constexpr std::uint16_t kFaultWriteFault = 10;
constexpr std::uint16_t kFaultReadFault = 11;
constexpr std::uint16_t kFaultGeneralFailure = 12;
[[nodiscard]] constexpr std::uint16_t ErrorOfDeviceFault(std::uint16_t fault_code) {
  return static_cast<std::uint16_t>(150 + fault_code);
}
