// Deflate blocks (RFC 1951) that hold bytes as literals only, each with Huffman codes made for
// its own bytes: the entropy coding of deflate without the search for repeats. On text without
// repeats (enciphered data in Base64, what vault clients mostly store) this gives the stream
// zlib gives with Z_HUFFMAN_ONLY at a fraction of the time, since each byte costs one table
// look-up and one shift.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace cryptokit {

// Bytes per block: each block has its own codes, so a text whose letters change along the way
// is coded by what each part holds.
inline constexpr qsizetype kLiteralBlockBytes = 128 * 1024;

// Appends the blocks for bytes to out: they start at a byte boundary, the last one ends the
// deflate data, and the bits after it are padded to a whole byte (the empty input gives one
// empty final block). A block that would come out larger than its bytes is stored instead.
void appendLiteralBlocks(QByteArrayView bytes, QByteArray& out);

}  // namespace cryptokit
