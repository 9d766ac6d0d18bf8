// The code of one value, written once for every bit writer.
#pragma once

#include <cstdint>

// Writes the code of value v at width k, the width before it being oldK: when the
// width changes, the escape (sign 1 with magnitude 0 at width oldK) and the new
// width in 4 bits; then the value's sign (1 for negative) and k-bit magnitude.
// Writer::Put(bits, n) writes one field of n <= 16 bits, Writer::PutValue(v, k) the
// sign and the magnitude.
template <class Writer>
inline void PutCode(Writer& out, int32_t v, int32_t oldK, int32_t k)
{
    if (k != oldK) {
        out.Put(1, 1);
        out.Put(0, static_cast<uint32_t>(oldK));
        out.Put(static_cast<uint32_t>(k), 4);
    }
    out.PutValue(v, static_cast<uint32_t>(k));
}
