/*
 * The test stream and the data it decodes to, made at build time by
 * make_streams.sh and included as read-only data.
 */
	.section .rodata.test_streams, "a", %progbits
	.balign	4
	.global	test_plain, test_plain_end, test_stream, test_stream_end
	.hidden	test_plain, test_plain_end, test_stream, test_stream_end
test_plain:
	.incbin	TEST_PLAIN_FILE
test_plain_end:
	.byte	0
	/* Placed on an odd address: the stream has no alignment in the image. */
test_stream:
	.incbin	TEST_STREAM_FILE
test_stream_end:
