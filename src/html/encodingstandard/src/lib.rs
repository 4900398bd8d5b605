//! Decoding by the web's rules for the C++ side: the encoding_rs decoder of an encoding named by
//! one of its labels, fed bytes and giving UTF-8, every malformed sequence as U+FFFD.

use encoding_rs::{CoderResult, Decoder, Encoding};
use std::slice;

/// A decoder for the encoding `label` names (any label, the replacement encoding's included),
/// without byte-order-mark sniffing; null when no encoding has that label. Freed by
/// `orvello_decoder_free`.
#[no_mangle]
pub unsafe extern "C" fn orvello_decoder_new(label: *const u8, label_length: usize) -> *mut Decoder {
    let label = if label_length == 0 { &[][..] } else { slice::from_raw_parts(label, label_length) };
    match Encoding::for_label(label) {
        Some(encoding) => Box::into_raw(Box::new(encoding.new_decoder_without_bom_handling())),
        None => std::ptr::null_mut(),
    }
}

#[no_mangle]
pub unsafe extern "C" fn orvello_decoder_free(decoder: *mut Decoder) {
    if !decoder.is_null() {
        drop(Box::from_raw(decoder));
    }
}

/// The most UTF-8 bytes decoding `byte_length` more bytes can write, what the decoder holds
/// included; SIZE_MAX when that does not fit in a size_t.
#[no_mangle]
pub unsafe extern "C" fn orvello_decoder_max_utf8_length(decoder: *const Decoder, byte_length: usize) -> usize {
    (*decoder).max_utf8_buffer_length(byte_length).unwrap_or(usize::MAX)
}

/// Decodes bytes into `output`; `last` when no more bytes follow. Sets how many bytes were read
/// and written; returns true when all input was read (and, with `last`, all held output written),
/// false when the output was full first.
#[no_mangle]
pub unsafe extern "C" fn orvello_decoder_decode(
    decoder: *mut Decoder,
    input: *const u8,
    input_length: usize,
    output: *mut u8,
    output_length: usize,
    last: bool,
    read: *mut usize,
    written: *mut usize,
) -> bool {
    let input = if input_length == 0 { &[][..] } else { slice::from_raw_parts(input, input_length) };
    let output = if output_length == 0 {
        &mut [][..]
    } else {
        slice::from_raw_parts_mut(output, output_length)
    };
    let (result, bytes_read, bytes_written, _) = (*decoder).decode_to_utf8(input, output, last);
    *read = bytes_read;
    *written = bytes_written;
    result == CoderResult::InputEmpty
}

/// For a single-byte encoding (x-user-defined included) that `label` names: the characters the
/// bytes 0x80 to 0xFF stand for, U+FFFD where a byte stands for none, written to `upper_half`
/// (128 code units). False, writing nothing, for other encodings and unknown labels.
#[no_mangle]
pub unsafe extern "C" fn orvello_single_byte_upper_half(
    label: *const u8,
    label_length: usize,
    upper_half: *mut u16,
) -> bool {
    let label = if label_length == 0 { &[][..] } else { slice::from_raw_parts(label, label_length) };
    let encoding = match Encoding::for_label(label) {
        Some(encoding) if encoding.is_single_byte() => encoding,
        _ => return false,
    };
    let bytes: Vec<u8> = (0x80..=0xFF).collect();
    let mut characters = [0u16; 128];
    let (_, read, written, _) =
        encoding.new_decoder_without_bom_handling().decode_to_utf16(&bytes, &mut characters, true);
    if read != bytes.len() || written != characters.len() {
        return false;
    }
    slice::from_raw_parts_mut(upper_half, characters.len()).copy_from_slice(&characters);
    true
}
