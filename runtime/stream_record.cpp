// The text stream record: the driver routine that does nothing.
#include "stream_record.h"

std::uint16_t FlushNothing(TextStream& /*stream*/) {
  return 0;
}
