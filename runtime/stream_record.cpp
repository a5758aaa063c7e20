/*
 * Reports success without touching the stream, so bytes held in its buffer stay there.
 */
#include "stream_record.h"

std::uint16_t FlushNothing(TextStream& /*stream*/) {
  return 0;
}
