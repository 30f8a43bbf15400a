// Payload decompression: the driver, the single-call XZ wrapper and the bump
// heap that the XZ decoder takes its memory from.
#ifndef DECOMPRESS_DECOMPRESS_H
#define DECOMPRESS_DECOMPRESS_H

#include <stddef.h>
#include <stdint.h>

extern "C" {

// A routine given one NUL-terminated message; in the boot flow always
// halt_with_error.
typedef void (*boot_error_callback)(const char* message);

// Decompresses kernel_payload to output and returns only after a complete,
// checked decode that wrote no more than the size word behind the stream
// allows; every failure halts. heap_first and heap_end delimit the
// decoder's heap; machine is the machine type (recorded only). Called once
// per boot by the entry code, after the global-pointer fix-up and bss
// clearing.
void decompress_payload(uint8_t* output, uintptr_t heap_first, uintptr_t heap_end,
                        uint32_t machine);

// Decodes one whole XZ stream from input (input_size bytes; bytes after the
// stream are left unread) to output in a single call, with no output limit:
// the caller guarantees room. Result 0 on success; on failure the error
// callback gets the message and, if it returns, the result is -1. A NULL
// input reads nothing and is reported as corrupt data.
int xz_unpack_buffer(const uint8_t* input, size_t input_size, uint8_t* output,
                     boot_error_callback error);

// The same with at most output_size bytes of output: a stream that would
// write more stops there and fails as corrupt data. decompress_payload bounds
// the kernel by the size word behind the stream, the room the boot flow made.
int xz_unpack_buffer_bounded(const uint8_t* input, size_t input_size, uint8_t* output,
                             size_t output_size, boot_error_callback error);

// Bump allocator over the decoder's heap: a 4-byte-aligned block of size
// bytes, or NULL (a negative size, or a block that would not end below
// heap_bound). Blocks are never reused one by one; the heap is rewound when
// every block handed out has been released.
void* boot_heap_alloc(int32_t size);
// Releases one block; the pointer is not examined.
void boot_heap_free(void* block);

}  // extern "C"

#endif
