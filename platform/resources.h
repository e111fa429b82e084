// PNG images embedded in the executable, found by resource number.
// findPngResource returns a view of bytes that live as long as the process. UI thread only.
#pragma once

#include <cstddef>

namespace platform {

// Looks up the embedded PNG with resource `number` (only the low 16 bits count). Returns false
// when there is none or it is empty; otherwise `data` and `size` describe its bytes.
[[nodiscard]] bool findPngResource(int number, const unsigned char*& data, size_t& size);

// Test seam: findPngResource(number) answers with `data`/`size` (which must outlive their use)
// instead of the embedded image; null `data` restores the embedded one.
void setPngResourceForTesting(int number, const unsigned char* data, size_t size);

}  // namespace platform
