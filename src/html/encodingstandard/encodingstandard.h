#pragma once

// The web's decoders, from the Rust crate beside this header (encoding_rs behind C functions).

#include <cstddef>
#include <cstdint>

extern "C" {

struct OrvelloDecoder;

// A decoder for the encoding a label names (the replacement encoding's labels included), without
// byte-order-mark sniffing; null for an unknown label.
OrvelloDecoder* orvello_decoder_new(const char* label, std::size_t labelLength);
void orvello_decoder_free(OrvelloDecoder* decoder);

// The most UTF-8 bytes decoding `byteLength` more bytes can write; SIZE_MAX when too many.
std::size_t orvello_decoder_max_utf8_length(const OrvelloDecoder* decoder, std::size_t byteLength);

// Decodes into `output`, malformed input as U+FFFD; `last` when no bytes follow. True when all
// input was read (with `last`, and all that was held written); false when the output filled first.
bool orvello_decoder_decode(OrvelloDecoder* decoder, const char* input, std::size_t inputLength, char* output,
                            std::size_t outputLength, bool last, std::size_t* read, std::size_t* written);

// For a single-byte encoding (x-user-defined too) a label names: the characters bytes 0x80 to 0xFF
// stand for, U+FFFD where one stands for none, in `upperHalf` (128 of them). False for others.
bool orvello_single_byte_upper_half(const char* label, std::size_t labelLength, char16_t* upperHalf);
}
