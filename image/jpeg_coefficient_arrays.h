// The whole-picture coefficient arrays of a multi-scan (progressive) JPEG,
// held in the zeroed storage rather than in the decoder's own heap blocks.
//
// A progressive file is decoded into arrays of DCT blocks covering the
// whole picture, one per colour component: about two bytes per sample, so
// some tens of megabytes for a camera photograph. The decoder takes them
// from the C heap, which maps them afresh for every file and gives them
// back afterwards; every 4 KiB page of them is then a fault, several
// thousand per photograph. From the zeroed storage they sit on huge pages
// and are reused by the next decode.
//
// Only the methods for arrays of blocks are replaced (request, realise,
// access), with the same checks and the same error codes as the library's
// own, and the pool release and destruction are wrapped to give the arrays
// back; everything else stays the library's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace sw {

struct CoefficientArrays {
  struct Array {
    JBLOCKROW* rows = nullptr;  // row pointers, in the decoder's image pool
    void* blocks = nullptr;     // from the zeroed storage
    size_t bytes = 0;
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rowCount = 0;
    JDIMENSION maxAccess = 0;
    JDIMENSION firstUndefinedRow = 0;  // rows from here on were never written
    bool preZero = false;
  };
  // One per colour component; a file of more components than these has the
  // rest in the library's own arrays.
  std::array<Array, MAX_COMPONENTS> arrays{};
  int count = 0;
  jpeg_memory_mgr library{};  // the library's own methods
};

// Installs the replacement in a decoder just created (before its header is
// read). arrays must outlive the decoder and stays in use until
// jpeg_destroy_decompress; info.client_data points to it meanwhile.
void holdCoefficientArraysInZeroedStorage(jpeg_decompress_struct& info, CoefficientArrays& arrays);

}  // namespace sw
