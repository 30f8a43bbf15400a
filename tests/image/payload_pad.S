/*
 * Test fixture: PAD_BYTES bytes of read-only data in the payload section,
 * linked ahead of the generated payload, so that the stream (and with it
 * uncompressed_size_word) starts PAD_BYTES later than in an image without
 * it. XZ streams are a multiple of four bytes long, so this is how the tests
 * reach all four alignments of the size word.
 */
	.section .payload, "a", %progbits
	.balign 1
	.rept PAD_BYTES
	.byte 0xA5
	.endr
